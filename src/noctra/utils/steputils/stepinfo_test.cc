#include "noctra/utils/steputils/stepinfo.h"

#include "gtest/gtest.h"
#include "testing/noctra/steps.h"

namespace hov::noctra::steputils {
namespace {

namespace pb = ::brm::noctra_pb;
using testutil::ParseText;

TEST(ToolName, PrefersNonEmptyModifiedToolCall) {
  struct Case {
    const char* step;
    const char* want;
  };
  const Case cases[] = {
      {R"pb(metadata { tool_call { name: "a" } modified_tool_call { name: "b" } })pb", "b"},
      {R"pb(metadata { tool_call { name: "a" } modified_tool_call { name: "" } })pb", "a"},
      {R"pb(metadata { })pb", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    auto step = ParseText<pellix_coder::Step>(c.step);
    EXPECT_EQ(ToolName(&step), c.want) << c.step;
  }
  EXPECT_EQ(ToolName(nullptr), "");
}

TEST(PopulateDiffStats, CountsInsertedAndDeletedLines) {
  auto ca = ParseText<pb::NoctraStepCodeAction>(R"pb(
    diff_stats { additions: 99 deletions: 99 }
    action_result { edit { diff { unified_diff {
      lines { type: UNIFIED_DIFF_LINE_TYPE_INSERT } lines { type: UNIFIED_DIFF_LINE_TYPE_INSERT }
      lines { type: UNIFIED_DIFF_LINE_TYPE_INSERT } lines { type: UNIFIED_DIFF_LINE_TYPE_DELETE }
      lines { type: UNIFIED_DIFF_LINE_TYPE_DELETE }
      lines { type: UNIFIED_DIFF_LINE_TYPE_UNCHANGED }
      lines { type: UNIFIED_DIFF_LINE_TYPE_UNCHANGED }
      lines { type: UNIFIED_DIFF_LINE_TYPE_UNCHANGED }
      lines { type: UNIFIED_DIFF_LINE_TYPE_UNCHANGED }
      lines { type: UNIFIED_DIFF_LINE_TYPE_UNCHANGED }
    } } } }
  )pb");
  PopulateDiffStats(&ca);
  EXPECT_EQ(ca.diff_stats().additions(), 3);
  EXPECT_EQ(ca.diff_stats().deletions(), 2);

  // No edit, no diff block, or a block whose diff was too large to store: left as it was.
  for (const char* text : {"", "action_result { edit { } }",
                           "action_result { edit { diff { start_line: 1 } } }"}) {
    auto other = ParseText<pb::NoctraStepCodeAction>(text);
    PopulateDiffStats(&other);
    EXPECT_FALSE(other.has_diff_stats()) << text;
  }
  PopulateDiffStats(nullptr);
}

}  // namespace
}  // namespace hov::noctra::steputils
