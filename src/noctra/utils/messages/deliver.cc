#include "noctra/utils/messages/deliver.h"

#include <string>
#include <utility>

#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "base/log/log.h"
#include "base/strfmt/strfmt.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/framework/task/task_id.h"
#include "pellix_coder/proto/trajectory.pb.h"
#include "utils/errorreport/errorreport.h"

namespace hov::noctra::utils {

namespace {

namespace pb = ::brm::noctra_pb;
using messages::AgentMessage;
using messages::WithDeliveryStrategies;

// The step index of a message sender that is one of this conversation's own background tasks.
std::optional<int> OwnTaskStepIndex(const AgentMessage& msg, const ReadOnlyTrajectory& traj) {
  framework::task::ParsedTaskID id = framework::task::ParseTaskID(msg.sender());
  if (id.err || id.conversation_id != traj.SorvaneID()) return std::nullopt;
  return id.step_index;
}

// "2025-03-04T05:06:07Z"; an absent time reads as the Unix epoch.
std::string FormatMessageTime(const AgentMessage& msg) {
  const absl::Time t =
      absl::FromUnixSeconds(msg.timestamp().seconds()) + absl::Nanoseconds(msg.timestamp().nanos());
  return absl::FormatTime("%Y-%m-%dT%H:%M:%SZ", t, absl::UTCTimeZone());
}

std::string EventType(const AgentMessage& msg, const ReadOnlyTrajectory& traj) {
  if (OwnTaskStepIndex(msg, traj).has_value()) return "task_notification";
  const std::string& from = msg.source_metadata().tool().conversation_id();
  if (!from.empty() && from != traj.SorvaneID()) return "agent_message";
  return "";
}

void SetNow(google::protobuf::Timestamp* ts) {
  const absl::Time now = absl::Now();
  const int64_t secs = absl::ToUnixSeconds(now);
  ts->set_seconds(secs);
  ts->set_nanos(static_cast<int32_t>((now - absl::FromUnixSeconds(secs)) / absl::Nanoseconds(1)));
}

Step TextMessageStep(const AgentMessage& msg, const ReadOnlyTrajectory& traj) {
  Step step;
  step.set_type(pb::NOCTRA_STEP_TYPE_SYSTEM_MESSAGE);
  step.set_status(pb::NOCTRA_STEP_STATUS_DONE);
  pb::NoctraStepSystemMessage* sm = step.mutable_system_message();
  sm->set_message(Sprintf("[Message] timestamp=%s sender=%s priority=%v content=%s",
                          FormatMessageTime(msg), msg.sender(), msg.priority(), msg.content()));
  *sm->mutable_render_info() = deliver_internal::BuildMessageRenderInfo(msg, traj);
  *sm->mutable_agent_message() = msg;
  sm->set_event_type(EventType(msg, traj));
  pb::NoctraStepMetadata* md = step.mutable_metadata();
  md->set_source(pb::NOCTRA_STEP_SOURCE_SYSTEM);
  SetNow(md->mutable_created_at());
  return step;
}

void ReportAndLog(const Context& ctx, const Error& err, std::string_view what) {
  errorreport::ReportErrorContext(ctx, Errorf("MessageDeliveryHook: %s: %w", what, err));
  log::ErrorContextf(ctx, "MessageDeliveryHook: %s: %v", what, err);
}

}  // namespace

namespace deliver_internal {

ReceivedMessages ReceiveMessages(const Context& ctx, messages::Client& client, int invocation_num) {
  ReceivedMessages out;
  auto take = [&](const std::vector<messages::QueryOption>& opts) -> Error {
    Result<std::vector<AgentMessage>> got = client.Receive(ctx, opts);
    if (!got.ok()) return got.error();
    if (out.messages.empty()) {
      out.messages = std::move(*got);
    } else {
      for (AgentMessage& m : *got) out.messages.push_back(std::move(m));
    }
    return Error();
  };

  if (!client.Capabilities().supports_per_message_delivery) {
    out.err = take({});
    return out;
  }
  const std::vector<pb::MessageDeliveryStrategy> next = {
      pb::MESSAGE_DELIVERY_STRATEGY_NEXT_INVOCATION};
  if (invocation_num > 0) {
    out.err = take({WithDeliveryStrategies(next)});
    return out;
  }
  // At the start of an execution an urgent next-invocation message makes the turn busy enough;
  // otherwise one when-idle message rides along.
  Result<bool> urgent = client.HasUndelivered(
      ctx, {WithDeliveryStrategies(next), messages::WithMinPriority(pb::MESSAGE_PRIORITY_NORMAL)});
  if (!urgent.ok()) {
    out.err = Errorf("failed to check for next invocation messages: %w", urgent.error());
    return out;
  }
  if (*urgent) {
    out.err = take({WithDeliveryStrategies(next)});
    return out;
  }
  if (Error err = take({WithDeliveryStrategies(next)})) {
    out.err = Errorf("failed to receive next invocation messages: %w", err);
    return out;
  }
  if (Error err = take({WithDeliveryStrategies({pb::MESSAGE_DELIVERY_STRATEGY_WHEN_IDLE}),
                        messages::WithLimit(1)})) {
    out.err = Errorf("failed to receive when idle messages: %w", err);
  }
  return out;
}

pb::StepRenderInfo BuildMessageRenderInfo(const AgentMessage& msg, const ReadOnlyTrajectory& traj) {
  pb::StepRenderInfo info;
  if (!msg.render_details().message_title().empty()) {
    info.set_title(msg.render_details().message_title());
  } else if (msg.sender() == "system") {
    info.set_title("System Message");
  } else {
    info.set_title(Sprintf("Message from %s", msg.sender()));
  }
  info.set_hidden(msg.hide_from_user());
  if (!msg.content().empty()) info.add_content_blocks()->set_markdown(msg.content());

  // A notification from one of this conversation's background tasks shows what the task's step
  // itself renders.
  std::optional<int> idx = OwnTaskStepIndex(msg, traj);
  if (!idx.has_value() || *idx < 0 || *idx >= traj.NumSteps()) return info;
  StepViewPtr view = traj.StepView(*idx);
  if (view == nullptr) return info;
  const Step& step = view->step();
  if (step.step_case() != Step::kGeneric || !step.generic().result().has_step_render_info()) {
    return info;
  }
  const pb::StepRenderInfo& task_info = step.generic().result().step_render_info();
  if (task_info.content_blocks_size() > 0) {
    *info.mutable_content_blocks() = task_info.content_blocks();
  } else if (!task_info.markdown().empty()) {
    info.clear_content_blocks();
    info.add_content_blocks()->set_markdown(task_info.markdown());
  }
  return info;
}

}  // namespace deliver_internal

std::vector<StepPtr> DeliverMessages(const Context& ctx, messages::Client& client,
                                     const ReadOnlyTrajectory& traj, int invocation_num) {
  deliver_internal::ReceivedMessages received =
      deliver_internal::ReceiveMessages(ctx, client, invocation_num);
  // Messages a failing call had already taken are delivered all the same: the hub has marked
  // them delivered and would not hand them out again.
  if (received.err) ReportAndLog(ctx, received.err, "failed to receive messages");
  std::vector<StepPtr> steps;
  if (received.messages.empty()) return steps;

  std::vector<std::string> ids;
  steps.reserve(received.messages.size());
  ids.reserve(received.messages.size());
  for (const AgentMessage& msg : received.messages) {
    std::shared_ptr<Step> step;
    switch (msg.payload_case()) {
      case AgentMessage::kStepPayload: {
        step = std::make_shared<Step>();
        if (!step->ParseFromString(msg.step_payload())) {
          ReportAndLog(ctx,
                       Errorf("invalid wire-format data in step payload of message %s", msg.id()),
                       "failed to unmarshal step payload");
          continue;
        }
        break;
      }
      case AgentMessage::kContent:
        step = std::make_shared<Step>(TextMessageStep(msg, traj));
        break;
      default:
        continue;
    }
    if (invocation_num > 0) step->mutable_metadata()->set_is_interrupting_step(true);
    ids.push_back(msg.id());
    steps.push_back(std::move(step));
  }

  if (!ids.empty()) {
    if (Error err = client.MarkRead(ctx, ids)) ReportAndLog(ctx, err, "failed to mark read");
  }
  return steps;
}

}  // namespace hov::noctra::utils
