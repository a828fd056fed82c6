// Capabilities of error nodes that the engine's failure handling looks for in an error chain.
#pragma once

namespace brm::noctra_pb {
class NoctraErrorDetails;
}  // namespace brm::noctra_pb

namespace hov {

// An error that converts itself into the details through which a failure reaches the user and
// the model.
class NoctraErrorDetailsProvider {
 public:
  virtual ~NoctraErrorDetailsProvider() = default;
  virtual brm::noctra_pb::NoctraErrorDetails ToNoctraErrorDetails() const = 0;
};

// An error that knows whether a model-capacity refusal is worth retrying.
class CapacityRetryDecider {
 public:
  virtual ~CapacityRetryDecider() = default;
  virtual bool ShouldRetryModelCapacityExhausted() const = 0;
};

}  // namespace hov
