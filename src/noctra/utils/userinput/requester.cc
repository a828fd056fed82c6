#include <optional>
#include <string>
#include <utility>

#include "absl/cleanup/cleanup.h"
#include "absl/time/time.h"
#include "base/log/log.h"
#include "noctra/utils/engineerrors/errors.h"
#include "noctra/utils/userinput/userinput.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"

namespace hov::noctra::utils {

namespace {

namespace pb = ::brm::noctra_pb;

// The answer that allows (or denies) a request without asking, for the kinds that have one.
Result<SorvaneUserInteraction> DefaultAnswer(const RequestedInteraction& request, bool allow) {
  SorvaneUserInteraction answer;
  switch (request.interaction_case()) {
    case RequestedInteraction::kAskQuestion:
      answer.mutable_ask_question()->set_cancelled(!allow);
      return answer;
    case RequestedInteraction::kPermission:
      answer.mutable_permission()->set_allow(allow);
      return answer;
    case RequestedInteraction::kRunCommand:
      answer.mutable_run_command()->set_confirm(allow);
      return answer;
    case RequestedInteraction::kElicitation:
      answer.mutable_elicitation()->set_action(allow ? "accept" : "decline");
      return answer;
    case RequestedInteraction::kSendCommandInput:
      answer.mutable_send_command_input()->set_confirm(allow);
      return answer;
    case RequestedInteraction::INTERACTION_NOT_SET:
      return New("requested interaction spec is nil");
    default:
      break;
  }
  // Named by the message type of the member that is set.
  const auto* field = request.GetDescriptor()->FindFieldByNumber(request.interaction_case());
  const google::protobuf::Message& member = request.GetReflection()->GetMessage(request, field);
  return Errorf("unsupported interaction type: %T", &member);
}

// Writes a changed copy of step i back; null when the trajectory has no step i.
std::shared_ptr<const ::pellix_coder::Step> UpdateStep(
    Trajectory& traj, const Context& ctx, int i,
    const std::function<void(::pellix_coder::Step&)>& change) {
  StepPtr current = traj.Step(i);
  if (current == nullptr) return nullptr;
  auto step = std::make_shared<::pellix_coder::Step>(*current);
  change(*step);
  traj.SetStep(ctx, i, *step);
  return step;
}

}  // namespace

UserInputInteractionRequester::UserInputInteractionRequester(
    std::shared_ptr<Trajectory> traj, std::shared_ptr<UserInputRouter> input_router,
    AutoInteractionBehavior behavior)
    : traj_(std::move(traj)),
      input_router_(std::move(input_router)),
      auto_interaction_behavior_(behavior) {}

std::shared_ptr<UserInputInteractionRequester> NewUserInputInteractionRequester(
    std::shared_ptr<Trajectory> traj, std::shared_ptr<UserInputRouter> input_router,
    AutoInteractionBehavior behavior) {
  return std::make_shared<UserInputInteractionRequester>(std::move(traj), std::move(input_router),
                                                         behavior);
}

Result<InteractionResult> UserInputInteractionRequester::RequestInteraction(
    const Context& ctx, int step_index, const RequestedInteraction& request) {
  HOV_ASSIGN_OR_RETURN(std::optional<SorvaneUserInteraction> automatic,
                       ResolveAutoInteraction(auto_interaction_behavior_, request));
  const std::string trajectory_id = traj_->TrajectoryID();

  if (automatic.has_value()) {
    automatic->set_trajectory_id(trajectory_id);
    automatic->set_step_index(static_cast<uint32_t>(step_index));
    auto answer = std::make_shared<const SorvaneUserInteraction>(std::move(*automatic));
    auto step = UpdateStep(*traj_, ctx, step_index, [&](::pellix_coder::Step& s) {
      auto* done = s.add_completed_interactions();
      *done->mutable_request() = request;
      *done->mutable_response() = *answer;
    });
    if (step == nullptr) return Errorf("step %d not found", step_index);
    return InteractionResult{std::move(answer), std::move(step)};
  }

  if (input_router_ == nullptr) return New("user interaction not supported by this requester");
  // A step that is not there could never be marked waiting, nor could its answer be recorded.
  if (traj_->Step(step_index) == nullptr) return Errorf("step %d not found", step_index);

  HOV_RETURN_IF_ERROR(input_router_->RegisterInput(step_index, trajectory_id));
  absl::Cleanup unregister = [&] { input_router_->UnregisterInput(step_index, trajectory_id); };

  UpdateStep(*traj_, ctx, step_index, [&](::pellix_coder::Step& s) {
    *s.mutable_requested_interaction() = request;
    s.set_status(pb::NOCTRA_STEP_STATUS_WAITING);
  });

  Result<SorvaneUserInteraction> waited =
      input_router_->WaitForInput(ctx, step_index, trajectory_id);
  // The step must leave the waiting state even when the wait ended because ctx did.
  const Context write_ctx = WithoutCancel(ctx);
  if (!waited.ok()) {
    UpdateStep(*traj_, write_ctx, step_index, [](::pellix_coder::Step& s) {
      s.clear_requested_interaction();
      s.set_status(pb::NOCTRA_STEP_STATUS_RUNNING);
    });
    return waited.error();
  }
  auto answer = std::make_shared<const SorvaneUserInteraction>(std::move(*waited));
  auto step = UpdateStep(*traj_, write_ctx, step_index, [&](::pellix_coder::Step& s) {
    s.clear_requested_interaction();
    auto* done = s.add_completed_interactions();
    *done->mutable_request() = request;
    *done->mutable_response() = *answer;
    s.set_status(pb::NOCTRA_STEP_STATUS_RUNNING);
  });
  return InteractionResult{std::move(answer), std::move(step)};
}

AutoInteractionBehavior EffectiveAutoInteractionBehavior(
    const brm::noctra_pb::SorvaneToolConfig* tool_config) {
  if (tool_config == nullptr) return pb::AUTO_INTERACTION_BEHAVIOR_UNSPECIFIED;
  AutoInteractionBehavior b = tool_config->auto_interaction_behavior();
  if (b == pb::AUTO_INTERACTION_BEHAVIOR_UNSPECIFIED &&
      tool_config->has_auto_allow_all_interactions() &&
      tool_config->auto_allow_all_interactions()) {
    return pb::AUTO_INTERACTION_BEHAVIOR_ALLOW_ALL;
  }
  return b;
}

Result<std::optional<SorvaneUserInteraction>> ResolveAutoInteraction(
    AutoInteractionBehavior behavior, const RequestedInteraction& request) {
  bool allow;
  switch (behavior) {
    case pb::AUTO_INTERACTION_BEHAVIOR_UNSPECIFIED:
      return std::optional<SorvaneUserInteraction>();
    case pb::AUTO_INTERACTION_BEHAVIOR_ALLOW_ALL:
      allow = true;
      break;
    case pb::AUTO_INTERACTION_BEHAVIOR_DENY_ALL:
      allow = false;
      break;
    default:
      return Errorf("unrecognized auto interaction behavior %v", behavior);
  }
  Result<SorvaneUserInteraction> answer = DefaultAnswer(request, allow);
  if (!answer.ok()) {
    // Not a fault of the run: the user is asked instead.
    log::Warningf("auto-interaction resolution failed for behavior %v: %v", behavior,
                  answer.error());
    return std::optional<SorvaneUserInteraction>();
  }
  return std::optional<SorvaneUserInteraction>(std::move(*answer));
}

RequestInteractionOption WithTimeoutModelMessage(std::string text) {
  return [text = std::move(text)](RequestInteractionOptions& o) { o.timeout_model_message = text; };
}

Result<InteractionResult> RequestInteractionWithTimeout(
    const Context& ctx, InteractionRequester& requester, int step_index,
    const RequestedInteraction& request, const brm::noctra_pb::SorvaneConfig* run_config,
    const std::vector<RequestInteractionOption>& opts) {
  RequestInteractionOptions o;
  for (const RequestInteractionOption& opt : opts) opt(o);
  const int32_t timeout_seconds =
      run_config == nullptr
          ? 0
          : run_config->planner_config().tool_config().user_interaction_timeout_seconds();
  if (timeout_seconds < 1) return requester.RequestInteraction(ctx, step_index, request);

  auto [child, cancel] = WithTimeout(ctx, absl::Seconds(timeout_seconds));
  absl::Cleanup release = [&cancel] { cancel(); };
  Result<InteractionResult> result = requester.RequestInteraction(child, step_index, request);
  if (result.ok()) return result;
  if (Is(result.error(), DeadlineExceeded)) {
    if (!o.timeout_model_message.empty()) {
      return NewUserFacingHandlerError(New(o.timeout_model_message), "User interaction timed out.",
                                       {WithBenign()});
    }
    return UserInteractionTimedOutError();
  }
  return result;
}

}  // namespace hov::noctra::utils
