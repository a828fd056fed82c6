#include "noctra/utils/turndiff/turndiff.h"

#include <limits>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/noctra/steps.h"
#include "testing/fixtures/report_capture.h"

namespace hov::noctra::utils {
namespace {

using testutil::TrajectoryFromText;

std::string UserInput(const std::string& source, const std::string& text) {
  return "steps { type: NOCTRA_STEP_TYPE_USER_INPUT metadata { source: " + source +
         " } user_input { user_response: \"" + text + "\" } }\n";
}

// A whole-file edit: `lines` is a list of (type letter, text).
std::string Edit(const std::string& uri, int end_line,
                 std::initializer_list<std::pair<char, std::string>> lines) {
  std::string ud;
  for (const auto& [t, text] : lines) {
    const char* type = t == 'I'   ? "UNIFIED_DIFF_LINE_TYPE_INSERT"
                       : t == 'D' ? "UNIFIED_DIFF_LINE_TYPE_DELETE"
                                  : "UNIFIED_DIFF_LINE_TYPE_UNCHANGED";
    ud += "lines { text: \"" + text + "\" type: " + type + " } ";
  }
  return "steps { type: NOCTRA_STEP_TYPE_CODE_ACTION code_action { action_result { edit { "
         "absolute_uri: \"" + uri + "\" diff { start_line: 0 end_line: " +
         std::to_string(end_line) + " unified_diff { " + ud + "} } } } } }\n";
}

const std::string kA = "file:///w/a.txt";
const std::string kB = "file:///w/b.txt";

std::shared_ptr<ReadOnlyTrajectory> Conversation() {
  return TrajectoryFromText(
      UserInput("NOCTRA_STEP_SOURCE_USER_EXPLICIT", "first") +      // 0
      Edit(kB, 0, {{'I', "old turn"}}) +                             // 1
      UserInput("NOCTRA_STEP_SOURCE_USER_IMPLICIT", "implicit") +    // 2
      UserInput("NOCTRA_STEP_SOURCE_USER_EXPLICIT", "second") +      // 3
      Edit(kA, 2, {{'D', "x"}, {'I', "X"}, {'U', "y"}}) +            // 4
      UserInput("NOCTRA_STEP_SOURCE_SYSTEM", "system") +             // 5
      Edit(kA, 2, {{'U', "X"}, {'D', "y"}, {'I', "Y"}}) +            // 6
      "steps { type: NOCTRA_STEP_TYPE_CODE_ACTION code_action {} }\n"  // 7: nothing applied
      + Edit(kA, 2, {{'U', "X"}, {'U', "Y"}, {'I', "Z"}}) +          // 8
      Edit(kB, 1, {{'D', "b"}}) +                                    // 9
      UserInput("NOCTRA_STEP_SOURCE_USER_EXPLICIT", "third") +       // 10
      Edit(kA, 3, {{'D', "X"}, {'U', "Y"}, {'U', "Z"}}));            // 11
}

TEST(TurnDiffTest, TurnBoundsAndUserInput) {
  auto t = Conversation();
  Context ctx = Context::Background();
  struct Case {
    int index, start, end;
    std::string user;
  } cases[] = {
      {6, 3, 10, "second"}, {3, 3, 10, "second"}, {9, 3, 10, "second"},
      {2, 0, 3, "first"},  // implicit input neither starts nor ends a turn
      {11, 10, 12, "third"},
      {std::numeric_limits<int>::max(), 10, 12, "third"},  // past the end: the last turn
  };
  for (const auto& c : cases) {
    auto r = GetTurnDiffWithOptions(ctx, t, c.index, {}, {});
    EXPECT_EQ(r.turn_start_index(), c.start) << c.index;
    EXPECT_EQ(r.turn_end_index_exclusive(), c.end) << c.index;
    EXPECT_EQ(r.user_input().user_response(), c.user) << c.index;
  }

  auto no_user = TrajectoryFromText(Edit(kA, 0, {{'I', "a"}}) + Edit(kA, 1, {{'U', "a"}}));
  auto r = GetTurnDiffWithOptions(ctx, no_user, 1, {}, {});
  EXPECT_EQ(r.turn_start_index(), 0);
  EXPECT_EQ(r.turn_end_index_exclusive(), 2);
  EXPECT_FALSE(r.has_user_input());
}

// The same edit made by a generic tool step that carries the typed step packed in its result.
std::string GenericEdit(const std::string& uri, int end_line,
                        std::initializer_list<std::pair<char, std::string>> lines) {
  std::string typed = Edit(uri, end_line, lines);
  typed = typed.substr(std::string("steps { ").size());
  typed.resize(typed.size() - std::string(" }\n").size());
  return "steps { type: NOCTRA_STEP_TYPE_GENERIC status: NOCTRA_STEP_STATUS_DONE generic { "
         "result { payload { [type.googleapis.com/pellix_coder.Step] { " + typed + " } } } } }\n";
}

TEST(TurnDiffTest, StepsAreReadRehydratedAndTheUserInputTruncated) {
  const std::string input = R"(steps { type: NOCTRA_STEP_TYPE_USER_INPUT status: %s
      metadata { source: NOCTRA_STEP_SOURCE_USER_EXPLICIT }
      user_input { user_response: "go" active_user_state {} user_config {} } })";
  for (const std::string status : {"NOCTRA_STEP_STATUS_DONE", "NOCTRA_STEP_STATUS_CLEARED"}) {
    std::string text = input;
    text.replace(text.find("%s"), 2, status);
    auto t = TrajectoryFromText(text + GenericEdit(kA, 2, {{'D', "x"}, {'I', "X"}, {'U', "y"}}));
    auto r = GetTurnDiffWithOptions(Context::Background(), t, 1, {}, {});
    EXPECT_EQ(r.user_input().user_response(), "go") << status;
    // A cleared step is shown as it was kept; any other loses the state sent along with it.
    const bool cleared = status == "NOCTRA_STEP_STATUS_CLEARED";
    EXPECT_EQ(r.user_input().has_active_user_state(), cleared) << status;
    EXPECT_EQ(r.user_input().has_user_config(), cleared) << status;
    ASSERT_EQ(r.file_diffs().count(kA), 1u) << status;
    EXPECT_EQ(r.file_diffs().at(kA).original_contents(), "x\ny");
    EXPECT_EQ(r.file_diffs().at(kA).modified_contents(), "X\ny");
    EXPECT_EQ(r.file_diffs().at(kA).additions(), 1);
  }
}

TEST(TurnDiffTest, FileEditedSeveralTimesSpansFirstToLastEdit) {
  auto t = Conversation();
  auto r = GetTurnDiffWithOptions(Context::Background(), t, 6, {}, {});
  ASSERT_EQ(r.file_diffs().size(), 2u);
  const auto& a = r.file_diffs().at(kA);
  EXPECT_EQ(a.original_contents(), "x\ny");
  EXPECT_EQ(a.modified_contents(), "X\nY\nZ");
  EXPECT_EQ(a.additions(), 3);
  EXPECT_EQ(a.deletions(), 2);
  const auto& b = r.file_diffs().at(kB);
  EXPECT_EQ(b.original_contents(), "b");
  EXPECT_EQ(b.modified_contents(), "");
  EXPECT_EQ(r.total_additions(), a.additions() + b.additions());
  EXPECT_EQ(r.total_deletions(), a.deletions() + b.deletions());
}

TEST(TurnDiffTest, AFailingEditIsReportedAndTheResponseStillBuilt) {
  // The last edit of a.txt starts past the end of the text it applies to.
  auto t = TrajectoryFromText(
      UserInput("NOCTRA_STEP_SOURCE_USER_EXPLICIT", "go") + Edit(kB, 1, {{'D', "b"}, {'I', "B"}}) +
      "steps { type: NOCTRA_STEP_TYPE_CODE_ACTION code_action { action_result { edit { "
      "absolute_uri: \"" + kA + "\" diff { start_line: 5 end_line: 6 unified_diff { "
      "lines { text: \"x\" type: UNIFIED_DIFF_LINE_TYPE_DELETE } } } } } } }\n");
  testutil::ReportCapture reports;
  auto r = GetTurnDiffWithOptions(Context::Background(), t, 1, {}, {});
  EXPECT_TRUE(reports.WaitFor("invalid start line 5 vs length 1"));
  EXPECT_EQ(r.turn_start_index(), 0);
  EXPECT_EQ(r.turn_end_index_exclusive(), 3);
  EXPECT_EQ(r.user_input().user_response(), "go");
  // The error ends the trajectory's computation: no file of it is listed.
  EXPECT_TRUE(r.file_diffs().empty());
  EXPECT_EQ(r.total_additions(), 0);
}

TEST(TurnDiffTest, Options) {
  auto t = Conversation();
  Context ctx = Context::Background();
  auto full = GetTurnDiffWithOptions(ctx, t, 6, {}, {});
  const auto& a = full.file_diffs().at(kA);

  auto stats = GetTurnDiffWithOptions(ctx, t, 6, {}, {.StatsOnly = true});
  ASSERT_EQ(stats.file_diffs().size(), 2u);
  for (const auto& [uri, d] : stats.file_diffs()) {
    EXPECT_EQ(d.original_contents(), "") << uri;
    EXPECT_EQ(d.modified_contents(), "") << uri;
    EXPECT_EQ(d.additions(), full.file_diffs().at(uri).additions()) << uri;
  }
  EXPECT_EQ(stats.total_additions(), full.total_additions());
  EXPECT_EQ(stats.total_deletions(), full.total_deletions());

  auto only_a = GetTurnDiffWithOptions(ctx, t, 6, {}, {.FileURIs = {kA, "file:///w/none"}});
  ASSERT_EQ(only_a.file_diffs().size(), 1u);
  EXPECT_EQ(only_a.file_diffs().at(kA).modified_contents(), a.modified_contents());
  EXPECT_EQ(only_a.total_additions(), a.additions());
  EXPECT_EQ(only_a.total_deletions(), a.deletions());
}

TEST(TurnDiffTest, LargeContentsAreCutForPreview) {
  const std::string big(600000, 'a');
  auto t = TrajectoryFromText(Edit(kA, 0, {{'I', big}}));
  auto r = GetTurnDiffWithOptions(Context::Background(), t, 0, {}, {});
  EXPECT_EQ(r.file_diffs().at(kA).modified_contents(),
            std::string(512000, 'a') + "\n... [truncated for diff preview]");
}

TEST(TurnDiffTest, FilterRecomputesTotals) {
  brm::language_server_pb::GetTurnDiffResponse r;
  auto& d = *r.mutable_file_diffs();
  d["x"].set_additions(2);
  d["x"].set_original_contents("o");
  d["y"].set_deletions(5);
  r.set_total_additions(100);
  FilterTurnDiffResponse(r, {"x"}, /*stats_only=*/true);
  ASSERT_EQ(r.file_diffs().size(), 1u);
  EXPECT_EQ(r.file_diffs().at("x").original_contents(), "");
  EXPECT_EQ(r.total_additions(), 2);
  EXPECT_EQ(r.total_deletions(), 0);
}

TEST(SanitizeNotebookTest, Cases) {
  EXPECT_EQ(SanitizeNotebookForDiff(""), "");
  EXPECT_EQ(SanitizeNotebookForDiff("{not json"), "{not json");
  EXPECT_EQ(SanitizeNotebookForDiff(R"({"b":1,"cells":{}})"), R"({"b":1,"cells":{}})");
  const std::string before =
      R"({"nbformat":4,"cells":[{"source":"<b>","outputs":[{"text":"1"}]},{"source":"x"}]})";
  const std::string after =
      R"({"nbformat":4,"cells":[{"source":"<b>","outputs":[{"text":"2"}]},{"source":"x"}]})";
  const std::string want = R"({
  "cells": [
    {
      "outputs": [],
      "source": "\u003cb\u003e"
    },
    {
      "source": "x"
    }
  ],
  "nbformat": 4
})";
  EXPECT_EQ(SanitizeNotebookForDiff(before), want);
  EXPECT_EQ(SanitizeNotebookForDiff(after), want);
}

TEST(SanitizeNotebookTest, DeepNestingIsLeftUnchanged) {
  auto nested = [](int levels) {
    return R"({"cells":[{"outputs":[1]}],"x":)" + std::string(levels, '[') +
           std::string(levels, ']') + "}";
  };
  // Far too deep to walk: the text comes back as it was instead of overflowing the stack.
  const std::string deep = nested(200000);
  EXPECT_EQ(SanitizeNotebookForDiff(deep), deep);
  // Just past the bound (the outer object is the first level).
  EXPECT_EQ(SanitizeNotebookForDiff(nested(1000)), nested(1000));
  // At the bound, and with brackets and escaped quotes inside strings, it is still sanitised.
  for (const std::string& text :
       {nested(999), R"({"cells":[{"outputs":[1],"source":"\"[[[)" + std::string(5000, '[') +
                         R"("}]})"}) {
    std::string got = SanitizeNotebookForDiff(text);
    EXPECT_NE(got, text);
    EXPECT_THAT(got, ::testing::HasSubstr(R"("outputs": [])"));
  }
}

}  // namespace
}  // namespace hov::noctra::utils
