// How a step handler asks the user something (approve a command, grant a permission, answer a
// question, accept an elicitation) and waits for the answer. The executor builds one requester
// per execution; the answer may also come from the run's automatic-answer setting.
#pragma once

#include <memory>

#include "base/context/context.h"
#include "base/errors/errors.h"

namespace brm::noctra_pb {
class RequestedInteraction;
class SorvaneUserInteraction;
}  // namespace brm::noctra_pb

namespace pellix_coder {
class Step;
}  // namespace pellix_coder

namespace hov::agent {

// The outcome of one answered request: the answer and the step as written back with it.
struct InteractionResult {
  std::shared_ptr<const brm::noctra_pb::SorvaneUserInteraction> answer;
  // Null when the step could not be read back after the answer arrived.
  std::shared_ptr<const ::pellix_coder::Step> step;
};

class InteractionRequester {
 public:
  virtual ~InteractionRequester() = default;
  // Asks on behalf of the step at step_index and blocks until answered, the context ends, or
  // the requester gives up. The request is recorded on the step while it is open.
  virtual Result<InteractionResult> RequestInteraction(
      const Context& ctx, int step_index, const brm::noctra_pb::RequestedInteraction& request) = 0;
};

}  // namespace hov::agent
