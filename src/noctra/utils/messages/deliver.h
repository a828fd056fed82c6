// Delivery of the messages that other agents (subagents, parents, background tasks, the server)
// sent to a conversation: before each model invocation the waiting messages are taken from the
// hub, turned into steps of the conversation and marked read.
#pragma once

#include <memory>
#include <vector>

#include "base/context/context.h"
#include "noctra/messages/client.h"
#include "noctra/utils/steputils/trajectory.h"

namespace brm::noctra_pb {
class StepRenderInfo;
}  // namespace brm::noctra_pb

namespace hov::noctra::utils {

// The steps to append for the messages waiting for this conversation, in the order received
// (possibly none). invocation_num counts the model invocations already made in the current
// execution (0 before the first); later deliveries interrupt the running turn. Never fails:
// problems are reported and logged, and delivery goes on with what could be built.
std::vector<StepPtr> DeliverMessages(const Context& ctx, messages::Client& client,
                                     const ReadOnlyTrajectory& traj, int invocation_num);

// The two steps of DeliverMessages, exposed for tests.
namespace deliver_internal {

// What receiving took. err is set when a receive failed; messages then holds what earlier
// receives of the same call already took (and marked delivered), so they are not lost.
struct ReceivedMessages {
  std::vector<messages::AgentMessage> messages;
  Error err;
};

// The messages to take now: everything undelivered when the store cannot deliver per message;
// otherwise the next-invocation messages, and at the start of an execution (invocation 0) with
// no next-invocation message of at least normal priority waiting, also the oldest when-idle
// message after them.
ReceivedMessages ReceiveMessages(const Context& ctx, messages::Client& client, int invocation_num);

// How a text message is shown to the user: its title, hidden mark and content; a notification
// from one of this conversation's background tasks shows the task step's own rendered content.
brm::noctra_pb::StepRenderInfo BuildMessageRenderInfo(const messages::AgentMessage& msg,
                                                      const ReadOnlyTrajectory& traj);

}  // namespace deliver_internal

}  // namespace hov::noctra::utils
