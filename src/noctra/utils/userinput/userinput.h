// Routing the user's answers to the steps that wait for them, and asking the user on behalf of
// a step. A step that needs the user registers (conversation, step index) with the server's one
// router and blocks; the answer arrives on another task (an RPC handler, the terminal client)
// and is routed by the same key. A run may instead be configured to answer automatically.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/synchronization/mutex.h"
#include "base/context/context.h"
#include "base/errors/errors.h"
#include "base/sync/channel.h"
#include "noctra/utils/steputils/trajectory.h"
#include "pellix_coder/framework/agent/interaction_requester.h"

namespace brm::noctra_pb {
class RequestedInteraction;
class SorvaneUserInteraction;
class SorvaneToolConfig;
class SorvaneConfig;
enum AutoInteractionBehavior : int;
}  // namespace brm::noctra_pb

namespace hov::noctra::utils {

using agent::InteractionRequester;
using agent::InteractionResult;
using brm::noctra_pb::AutoInteractionBehavior;
using brm::noctra_pb::RequestedInteraction;
using brm::noctra_pb::SorvaneUserInteraction;

// One per server, shared by every conversation. The lock guards only the map and is never held
// while waiting, so any number of steps may wait at once; SendInput never blocks.
class UserInputRouter {
 public:
  // Fails with "input already registered for step %d" when the step is already registered (the
  // first registration stays as it was).
  Error RegisterInput(int step_index, std::string_view trajectory_id);
  // Drops the registration; an answer not yet taken is dropped with it.
  void UnregisterInput(int step_index, std::string_view trajectory_id);
  // Blocks until an answer for the step arrives or ctx ends (its error). Fails with "input not
  // registered for step %d" when the step is not registered.
  Result<SorvaneUserInteraction> WaitForInput(const Context& ctx, int step_index,
                                              std::string_view trajectory_id);
  // Routes by the answer's trajectory_id and step_index. Fails with "input not registered for
  // step %d" when nobody waits on that step and "interaction channel is full" when an earlier
  // answer has not been taken yet.
  Error SendInput(const SorvaneUserInteraction& interaction);

 private:
  struct InputKey {
    int idx;
    std::string trajectory_id;
    bool operator==(const InputKey&) const = default;
    template <class H>
    friend H AbslHashValue(H h, const InputKey& k) {
      return H::combine(std::move(h), k.idx, k.trajectory_id);
    }
  };
  using Queue = Channel<SorvaneUserInteraction>;

  Queue Lookup(int step_index, std::string_view trajectory_id);

  absl::Mutex mu_;
  absl::flat_hash_map<InputKey, Queue> chan_map_ ABSL_GUARDED_BY(mu_);
};

std::shared_ptr<UserInputRouter> NewUserInputRouter();

// Asks through the router unless the run answers automatically. Step updates go through the
// trajectory, which serialises them.
class UserInputInteractionRequester final : public InteractionRequester {
 public:
  UserInputInteractionRequester(std::shared_ptr<Trajectory> traj,
                                std::shared_ptr<UserInputRouter> input_router,
                                AutoInteractionBehavior behavior);

  // Records the request on the step (status waiting) while the question is open; afterwards the
  // step is running again and every answered request is kept in completed_interactions. Fails
  // with "step %d not found" when the trajectory has no such step.
  Result<InteractionResult> RequestInteraction(const Context& ctx, int step_index,
                                               const RequestedInteraction& request) override;

 private:
  std::shared_ptr<Trajectory> traj_;
  std::shared_ptr<UserInputRouter> input_router_;  // may be null: only automatic answers
  AutoInteractionBehavior auto_interaction_behavior_;
};

std::shared_ptr<UserInputInteractionRequester> NewUserInputInteractionRequester(
    std::shared_ptr<Trajectory> traj, std::shared_ptr<UserInputRouter> input_router,
    AutoInteractionBehavior behavior);

// The tool configuration's auto_interaction_behavior; when unspecified, the older flag
// auto_allow_all_interactions set to true means allow all. Unspecified for a null configuration.
AutoInteractionBehavior EffectiveAutoInteractionBehavior(
    const brm::noctra_pb::SorvaneToolConfig* tool_config);

// The automatic answer for the behavior: none when unspecified (the user is asked), the default
// allowing or denying answer otherwise. "unrecognized auto interaction behavior %v" for another
// value. A request kind without a default answer is logged as a warning and gets no answer.
Result<std::optional<SorvaneUserInteraction>> ResolveAutoInteraction(
    AutoInteractionBehavior behavior, const RequestedInteraction& request);

struct RequestInteractionOptions {
  // When set, a timed-out wait is reported to the model with this text.
  std::string timeout_model_message;
};
using RequestInteractionOption = std::function<void(RequestInteractionOptions&)>;
RequestInteractionOption WithTimeoutModelMessage(std::string text);

// Asks through the requester, giving up after the run configuration's
// user_interaction_timeout_seconds (planner configuration, tool configuration; below 1 = no
// limit). A timed-out wait becomes a benign user-facing error ("User interaction timed out.").
Result<InteractionResult> RequestInteractionWithTimeout(
    const Context& ctx, InteractionRequester& requester, int step_index,
    const RequestedInteraction& request, const brm::noctra_pb::SorvaneConfig* run_config,
    const std::vector<RequestInteractionOption>& opts = {});

}  // namespace hov::noctra::utils
