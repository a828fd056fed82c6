// The flag interface of the whole program: every component that behaves differently under an
// experiment flag asks a FeatureProvider, a read-only view of one set of flag values (usually
// taken for one model). Flags are named by lower-case words joined by hyphens ("enable-pty").
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/errors/errors.h"

namespace google::protobuf {
class Message;
}  // namespace google::protobuf

namespace brm::trevoxa_common_pb {
class ExperimentConfig;
enum Model : int;
}  // namespace brm::trevoxa_common_pb

namespace hov::experiments {

using Model = ::brm::trevoxa_common_pb::Model;

// Every getter answers a flag it does not know with the zero value and "absent"; none blocks.
class FeatureProvider {
 public:
  virtual ~FeatureProvider() = default;

  // The value, or nullopt when the flag is absent.
  virtual std::optional<bool> GetBool(std::string_view name) const = 0;
  // Null when the provider has none.
  virtual std::shared_ptr<::brm::trevoxa_common_pb::ExperimentConfig> GetExperimentConfig()
      const = 0;
  virtual std::vector<int32_t> GetExperimentIDs() const = 0;
  virtual std::optional<int64_t> GetInt(std::string_view name) const = 0;
  // Resets and fills `target`. False with no error when the flag is absent.
  virtual Result<bool> GetProto(std::string_view name, google::protobuf::Message* target) const = 0;
  virtual std::optional<std::string> GetString(std::string_view name) const = 0;
  virtual std::optional<std::vector<std::string>> GetStringList(std::string_view name) const = 0;
  virtual bool IsEnabled(std::string_view name) const = 0;
};

// Makes the provider of one model's flags; MODEL_UNSPECIFIED asks for the flags that are not
// tied to a model.
class FeatureProviderFactory {
 public:
  virtual ~FeatureProviderFactory() = default;
  virtual std::shared_ptr<FeatureProvider> NewProvider(const Context& ctx, Model model) = 0;
};

// Optional capability of providers that can tell whether their values were fetched at least
// once; found with dynamic_cast.
class LoadedReporter {
 public:
  virtual ~LoadedReporter() = default;
  virtual bool Loaded() const = 0;
};

// Whether flag values can be trusted to be real: false for no provider and for the no-op one,
// the provider's own answer when it reports loading, true otherwise. Callers check this before
// acting on a flag whose absence must not be mistaken for "off".
bool IsLoaded(const FeatureProvider* provider);

}  // namespace hov::experiments
