#include "noctra/utils/runningtasks/activity.h"

#include <string>

#include "gtest/gtest.h"
#include "testing/noctra/steps.h"
#include "pellix_coder/proto/trajectory.pb.h"

namespace hov::noctra::utils {
namespace {

TEST(GetStepActivitySummaryTest, FirstNonEmptySource) {
  const std::string render =
      R"pb(result { step_render_info { title_parts { text: "Reading" }
                                       title_parts { file { uri: "file:///r/a.go" } } } })pb";
  struct Case {
    std::string step, want;
  } cases[] = {
      {R"pb(task_details { title: "Task title" } metadata { tool_summary: "summary" })pb",
       "Task title"},
      {R"pb(task_details { title: "" } metadata { tool_summary: "summary" }
            generic { args { key: "toolSummary" value: "arg" } })pb",
       "summary"},
      {R"pb(generic { args { key: "toolSummary" value: "arg" } )pb" + render + "}", "arg"},
      {R"pb(generic { args { key: "toolSummary" value: "" } )pb" + render + "}",
       "Reading a.go"},
      {R"pb(generic { result {} })pb", ""},
      // Only generic steps fall back to their arguments and render information.
      {R"pb(metadata { tool_call { name: "view_file" } })pb", ""},
  };
  for (const auto& c : cases) {
    auto step = testutil::ParseText<pellix_coder::Step>(c.step);
    EXPECT_EQ(GetStepActivitySummary(&step), c.want) << c.step;
  }
  EXPECT_EQ(GetStepActivitySummary(nullptr), "");
}

}  // namespace
}  // namespace hov::noctra::utils
