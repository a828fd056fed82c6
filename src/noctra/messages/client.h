// One participant's handle on the message hub through which agents, their subagents, background
// tasks and the server send each other messages, and the query options that select which of a
// mailbox's undelivered messages a call takes.
//
// Each message has two independent marks: delivered (the recipient's agent took it into a turn
// through Receive) and read (opened through the inbox, or MarkRead).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "base/errors/errors.h"

namespace brm::noctra_pb {
class AgentMessage;
enum MessagePriority : int;
enum MessageDeliveryStrategy : int;
}  // namespace brm::noctra_pb

namespace hov::noctra::messages {

using brm::noctra_pb::AgentMessage;
using brm::noctra_pb::MessageDeliveryStrategy;
using brm::noctra_pb::MessagePriority;

struct StoreCapabilities {
  // The store keeps a delivered mark per message, so a call may take some undelivered messages
  // and leave the rest; without it only "everything undelivered" can be asked for.
  bool supports_per_message_delivery = false;
};

// What a query selects; the zero value selects every undelivered message.
struct QueryOptions {
  // Messages below this priority are left out; 0 = no bound.
  MessagePriority min_priority{};
  // Only messages whose strategy is listed (an unspecified strategy reads as next invocation);
  // empty = any. Listed unspecified strategies are ignored.
  std::vector<MessageDeliveryStrategy> delivery_strategies;
  // At most the first limit matches; 0 or less = no limit.
  int limit = 0;
};

using QueryOption = std::function<void(QueryOptions&)>;

QueryOption WithMinPriority(MessagePriority priority);
QueryOption WithDeliveryStrategies(std::vector<MessageDeliveryStrategy> strategies);
QueryOption WithLimit(int n);

// Applies the options in order to the zero value.
QueryOptions NewQueryOptions(const std::vector<QueryOption>& opts);

// Fails when the query filters by delivery strategy but the store cannot deliver per message:
// "store for recipient %s does not support per-message delivery, cannot filter by delivery
// strategy (requested strategies: %v)".
Error CheckDeliveryStrategySupport(std::string_view recipient, const StoreCapabilities& caps,
                                   const QueryOptions& opts);

// Keeps, in order, the messages the options select (priority bound, strategy set, limit) and
// drops the rest.
void FilterMessages(std::vector<AgentMessage>& messages, const QueryOptions& opts);

// A client's view of its own mailbox. Safe for concurrent use.
class Client {
 public:
  virtual ~Client() = default;
  virtual StoreCapabilities Capabilities() = 0;
  // The undelivered messages of the mailbox that match, in the store's order (oldest first),
  // now marked delivered; a pending arrival notification is cleared first.
  virtual Result<std::vector<AgentMessage>> Receive(const Context& ctx,
                                                    const std::vector<QueryOption>& opts) = 0;
  // Whether at least one undelivered message matches; marks nothing.
  virtual Result<bool> HasUndelivered(const Context& ctx, const std::vector<QueryOption>& opts) = 0;
  virtual Error MarkRead(const Context& ctx, const std::vector<std::string>& ids) = 0;
};

}  // namespace hov::noctra::messages
