#include "noctra/shared/agenttool.h"

#include "gtest/gtest.h"

namespace hov::shared {
namespace {

TEST(IsAgentToolActionTest, Cases) {
  struct Case {
    const char* tool;
    const char* args;
    const char* action;
    bool want;
  } cases[] = {
      {"agent", R"({"action":"spawn"})", "spawn", true},
      {"agent", R"({"ACTION":"spawn","other":1})", "spawn", true},
      {"agent", R"({"action":"spawn","Action":"kill"})", "kill", true},  // last key wins
      {"agent", R"({"action":"Spawn"})", "spawn", false},
      {"agent", R"({"action":3})", "spawn", false},
      {"agent", "not json", "spawn", false},
      {"agents", R"({"action":"spawn"})", "spawn", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsAgentToolAction(c.tool, c.args, c.action), c.want) << c.tool << " " << c.args;
  }
}

TEST(ManageSubagentsResultMetadataTest, ToMapWritesPresentPartsOnly) {
  ManageSubagentsResultMetadata none;
  EXPECT_TRUE(none.ToMap()->empty());

  ManageSubagentsResultMetadata both;
  both.KilledConversationIDs.emplace();
  both.subagent_step_indices = std::map<std::string, int32_t>{{"b", 2}, {"a", 7}};
  auto m = both.ToMap();
  ASSERT_TRUE(m.ok());
  EXPECT_EQ((*m)["killed_conversation_ids"], "[]");
  EXPECT_EQ((*m)["subagent_step_indices"], R"({"a":7,"b":2})");
}

}  // namespace
}  // namespace hov::shared
