#include <algorithm>

#include "absl/container/inlined_vector.h"
#include "base/strfmt/strfmt.h"
#include "noctra/messages/client.h"
#include "noctra_pb/noctra.pb.h"

namespace hov::noctra::messages {

using brm::noctra_pb::MESSAGE_DELIVERY_STRATEGY_NEXT_INVOCATION;
using brm::noctra_pb::MESSAGE_DELIVERY_STRATEGY_UNSPECIFIED;

QueryOption WithMinPriority(MessagePriority priority) {
  return [priority](QueryOptions& o) { o.min_priority = priority; };
}

QueryOption WithDeliveryStrategies(std::vector<MessageDeliveryStrategy> strategies) {
  return
      [strategies = std::move(strategies)](QueryOptions& o) { o.delivery_strategies = strategies; };
}

QueryOption WithLimit(int n) {
  return [n](QueryOptions& o) { o.limit = n; };
}

QueryOptions NewQueryOptions(const std::vector<QueryOption>& opts) {
  QueryOptions o;
  for (const QueryOption& opt : opts) opt(o);
  return o;
}

Error CheckDeliveryStrategySupport(std::string_view recipient, const StoreCapabilities& caps,
                                   const QueryOptions& opts) {
  if (opts.delivery_strategies.empty() || caps.supports_per_message_delivery) return Error();
  return Errorf(
      "store for recipient %s does not support per-message delivery, cannot filter by delivery "
      "strategy (requested strategies: %v)",
      recipient, opts.delivery_strategies);
}

void FilterMessages(std::vector<AgentMessage>& messages, const QueryOptions& opts) {
  // Unspecified entries select nothing of their own; a set left empty does not filter.
  absl::InlinedVector<int, 2> wanted;
  for (MessageDeliveryStrategy s : opts.delivery_strategies) {
    if (s != MESSAGE_DELIVERY_STRATEGY_UNSPECIFIED) wanted.push_back(s);
  }
  size_t kept = 0;
  for (size_t i = 0; i < messages.size(); ++i) {
    const AgentMessage& m = messages[i];
    if (m.priority() < opts.min_priority) continue;
    if (!wanted.empty()) {
      int s = m.delivery_strategy();
      if (s == MESSAGE_DELIVERY_STRATEGY_UNSPECIFIED) s = MESSAGE_DELIVERY_STRATEGY_NEXT_INVOCATION;
      if (std::find(wanted.begin(), wanted.end(), s) == wanted.end()) continue;
    }
    if (kept != i) messages[kept].Swap(&messages[i]);
    ++kept;
    if (opts.limit > 0 && static_cast<int>(kept) >= opts.limit) break;
  }
  messages.resize(kept);
}

}  // namespace hov::noctra::messages
