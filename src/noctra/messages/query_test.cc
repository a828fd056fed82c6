#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "noctra/messages/client.h"
#include "noctra_pb/noctra.pb.h"

namespace hov::noctra::messages {
namespace {

namespace pb = ::brm::noctra_pb;

AgentMessage Msg(std::string id, pb::MessagePriority p, pb::MessageDeliveryStrategy s) {
  AgentMessage m;
  m.set_id(std::move(id));
  m.set_priority(p);
  m.set_delivery_strategy(s);
  return m;
}

std::vector<std::string> Ids(const std::vector<AgentMessage>& ms) {
  std::vector<std::string> ids;
  for (const auto& m : ms) ids.push_back(m.id());
  return ids;
}

TEST(FilterMessagesTest, PriorityStrategyAndLimit) {
  const std::vector<AgentMessage> mailbox = {
      Msg("u-low", pb::MESSAGE_PRIORITY_LOW, pb::MESSAGE_DELIVERY_STRATEGY_UNSPECIFIED),
      Msg("idle-high", pb::MESSAGE_PRIORITY_HIGH, pb::MESSAGE_DELIVERY_STRATEGY_WHEN_IDLE),
      Msg("next-normal", pb::MESSAGE_PRIORITY_NORMAL,
          pb::MESSAGE_DELIVERY_STRATEGY_NEXT_INVOCATION),
      Msg("idle-low", pb::MESSAGE_PRIORITY_LOW, pb::MESSAGE_DELIVERY_STRATEGY_WHEN_IDLE),
      Msg("u-unspec", pb::MESSAGE_PRIORITY_UNSPECIFIED, pb::MESSAGE_DELIVERY_STRATEGY_UNSPECIFIED),
  };
  const auto kNext = pb::MESSAGE_DELIVERY_STRATEGY_NEXT_INVOCATION;
  const auto kIdle = pb::MESSAGE_DELIVERY_STRATEGY_WHEN_IDLE;
  const auto kUnspec = pb::MESSAGE_DELIVERY_STRATEGY_UNSPECIFIED;
  struct Case {
    const char* name;
    std::vector<QueryOption> opts;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"no options", {}, {"u-low", "idle-high", "next-normal", "idle-low", "u-unspec"}},
      // An unspecified strategy counts as next invocation.
      {"next", {WithDeliveryStrategies({kNext})}, {"u-low", "next-normal", "u-unspec"}},
      {"idle", {WithDeliveryStrategies({kIdle})}, {"idle-high", "idle-low"}},
      // Requested unspecified entries are dropped; a set left empty does not filter.
      {"only unspecified requested",
       {WithDeliveryStrategies({kUnspec})},
       {"u-low", "idle-high", "next-normal", "idle-low", "u-unspec"}},
      {"min normal", {WithMinPriority(pb::MESSAGE_PRIORITY_NORMAL)}, {"idle-high", "next-normal"}},
      {"next, min normal",
       {WithDeliveryStrategies({kNext}), WithMinPriority(pb::MESSAGE_PRIORITY_NORMAL)},
       {"next-normal"}},
      // The limit counts matches, not scanned messages.
      {"idle, limit 1", {WithDeliveryStrategies({kIdle}), WithLimit(1)}, {"idle-high"}},
      {"limit 0 is no limit",
       {WithLimit(0)},
       {"u-low", "idle-high", "next-normal", "idle-low", "u-unspec"}},
      {"negative limit is no limit",
       {WithLimit(-3), WithDeliveryStrategies({kIdle})},
       {"idle-high", "idle-low"}},
      // A later option overrides an earlier one.
      {"later limit wins", {WithLimit(1), WithLimit(2)}, {"u-low", "idle-high"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<AgentMessage> got = mailbox;
    FilterMessages(got, NewQueryOptions(c.opts));
    EXPECT_EQ(Ids(got), c.want);
  }
}

TEST(CheckDeliveryStrategySupportTest, RefusesStrategyFilterWithoutPerMessageDelivery) {
  const QueryOptions by_strategy = NewQueryOptions({WithDeliveryStrategies(
      {pb::MESSAGE_DELIVERY_STRATEGY_NEXT_INVOCATION, pb::MESSAGE_DELIVERY_STRATEGY_WHEN_IDLE})});
  Error err = CheckDeliveryStrategySupport("conv-1", StoreCapabilities{}, by_strategy);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(),
            "store for recipient conv-1 does not support per-message delivery, cannot filter by "
            "delivery strategy (requested strategies: [MESSAGE_DELIVERY_STRATEGY_NEXT_INVOCATION "
            "MESSAGE_DELIVERY_STRATEGY_WHEN_IDLE])");
  EXPECT_FALSE(CheckDeliveryStrategySupport("conv-1", StoreCapabilities{true}, by_strategy));
  EXPECT_FALSE(
      CheckDeliveryStrategySupport("conv-1", StoreCapabilities{},
                                   NewQueryOptions({WithMinPriority(pb::MESSAGE_PRIORITY_HIGH)})));
}

}  // namespace
}  // namespace hov::noctra::messages
