#include "noctra/utils/stepfiles/contents.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/noctra/steps.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"

namespace hov::noctra::utils {
namespace {

using testutil::ParseText;

// Unified-diff lines as text: "+x" inserted, "-x" deleted, " x" unchanged.
std::string Lines(const std::vector<std::string>& lines) {
  std::string out = "unified_diff { ";
  for (const auto& l : lines) {
    const char* type = l[0] == '+'   ? "UNIFIED_DIFF_LINE_TYPE_INSERT"
                       : l[0] == '-' ? "UNIFIED_DIFF_LINE_TYPE_DELETE"
                                     : "UNIFIED_DIFF_LINE_TYPE_UNCHANGED";
    out += "lines { text: '" + l.substr(1) + "' type: " + type + " } ";
  }
  return out + "} ";
}

// A done model code-action step editing uri with the given diff block body.
std::string CodeEdit(const std::string& uri, const std::string& block, bool create = false,
                     const std::string& extra = "") {
  return "type: NOCTRA_STEP_TYPE_CODE_ACTION status: NOCTRA_STEP_STATUS_DONE "
         "metadata { source: NOCTRA_STEP_SOURCE_MODEL } code_action { action_spec { command { "
         "file { absolute_uri: '" + uri + "' } } } action_result { edit { create_file: " +
         (create ? "true" : "false") + " diff { " + block + " } } } " + extra + " }";
}

// A done generic step packing a FileEdit.
std::string PackedEdit(const std::string& body, const std::string& source = "MODEL") {
  return "type: NOCTRA_STEP_TYPE_GENERIC status: NOCTRA_STEP_STATUS_DONE metadata { source: "
         "NOCTRA_STEP_SOURCE_" + source + " } generic { result { payload { "
         "[type.googleapis.com/brm.noctra.core.tools.FileEdit] { " + body + " } } } }";
}

StepPtr S(const std::string& text) { return std::make_shared<const Step>(ParseText<Step>(text)); }

TEST(FileContentsTest, RebuildsARunOfEdits) {
  // The model creates a file of three lines, rewrites lines [0, 3) replacing "b", then appends.
  std::vector<StepPtr> steps = {
      S(CodeEdit("file:///w/a", Lines({"+a", "+b", "+c"}), /*create=*/true)),
      S(CodeEdit("file:///w/a",
                 "start_line: 0 end_line: 3 " + Lines({" a", "-b", "+B", "+B2", " c"}))),
      S(PackedEdit("kind: EDIT path: '/w/a' diff { start_line: 4 end_line: 4 " +
                   Lines({"+d"}) + " }")),
  };
  auto before = GetFileContentsBeforeStep(steps[0].get());
  ASSERT_TRUE(before.ok()) << before.error().Message();
  EXPECT_EQ(before->contents, "");
  EXPECT_TRUE(before->created);

  auto after = GetFileContentsAfterSteps(steps);
  ASSERT_TRUE(after.ok()) << after.error().Message();
  EXPECT_EQ(after->contents, "a\nB\nB2\nc\nd");
  EXPECT_TRUE(after->created);

  // Starting at the second edit: its old side is the file before it, and only it applies.
  auto tail = GetFileContentsAfterSteps(std::span(steps).subspan(1, 1));
  ASSERT_TRUE(tail.ok());
  EXPECT_EQ(tail->contents, "a\nB\nB2\nc");
  EXPECT_FALSE(tail->created);
}

TEST(FileContentsTest, OverwriteReplacesWholeFileAndMissingBlockKeepsIt) {
  std::vector<StepPtr> steps = {
      S(PackedEdit("kind: EDIT path: '/w/o' diff { " + Lines({" x", " y"}) + " }")),
      S(PackedEdit("kind: EDIT path: '/w/o'")),  // no block: nothing changes
      S(PackedEdit("kind: OVERWRITE path: '/w/o' diff { " + Lines({"-x", "-y", "+z"}) + " }")),
  };
  auto after = GetFileContentsAfterSteps(steps);
  ASSERT_TRUE(after.ok()) << after.error().Message();
  EXPECT_EQ(after->contents, "z");
}

TEST(FileContentsTest, Failures) {
  const std::string dropped = PackedEdit("kind: EDIT path: '/w/big' diff { start_line: 1 }");
  struct Case {
    std::string name;
    std::vector<StepPtr> steps;
    std::string error;
  };
  const Case cases[] = {
      {"no steps", {}, "no steps provided"},
      {"first step is no edit",
       {S("type: NOCTRA_STEP_TYPE_FIND find { }")},
       "unsupported step type: NOCTRA_STEP_TYPE_FIND"},
      {"first diff too large to store",
       {S(dropped)},
       "the diff for /w/big exceeded the storage limit and was not stored"},
      {"later diff too large to store",
       {S(CodeEdit("file:///w/big", Lines({" a"}))), S(dropped)},
       "the diff for /w/big exceeded the storage limit and was not stored"},
      {"later step is no edit",
       {S(CodeEdit("file:///w/a", Lines({" a"}))), S("type: NOCTRA_STEP_TYPE_VIEW_FILE")},
       "unsupported step type: NOCTRA_STEP_TYPE_VIEW_FILE"},
      {"block past the end of the file",
       {S(CodeEdit("file:///w/a", "start_line: 0 end_line: 1 " + Lines({" a"}))),
        S(CodeEdit("file:///w/a", "start_line: 5 end_line: 6 " + Lines({"+q"})))},
       "invalid start line 5 vs length 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = GetFileContentsAfterSteps(c.steps);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Message(), c.error);
  }
  EXPECT_EQ(GetFileContentsBeforeStep(nullptr).error().Message(),
            "unsupported step type: NOCTRA_STEP_TYPE_UNSPECIFIED");
}

TEST(FileContentsTest, OrNilOnlyForFilesTheModelCreated) {
  auto model_created = S(PackedEdit("kind: CREATE path: '/w/n' diff { " + Lines({"+n"}) + " }"));
  auto user_created =
      S(PackedEdit("kind: CREATE path: '/w/n' diff { " + Lines({"+n"}) + " }", "USER_EXPLICIT"));
  auto edited = S(PackedEdit("kind: EDIT path: '/w/n' diff { " + Lines({"-o", "+n"}) + " }"));

  auto r = GetFileContentsOrNilBeforeStep(model_created.get());
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->has_value());
  r = GetFileContentsOrNilBeforeStep(user_created.get());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, std::optional<std::string>(""));
  r = GetFileContentsOrNilBeforeStep(edited.get());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, std::optional<std::string>("o"));
  EXPECT_FALSE(GetFileContentsOrNilBeforeStep(nullptr).ok());
}

TEST(UnacknowledgedEditsTest, IndicesFirstStepAndLatestAcknowledgedContents) {
  const std::string a = "file:///w/a";
  std::string traj;
  auto add = [&](const std::string& step) { traj += "steps { " + step + " } "; };
  // 0: a user's explicit edit before any model edit of a: not the agent's to acknowledge.
  add(PackedEdit("kind: EDIT path: '/w/a' diff { " + Lines({"-u", "+v"}) + " }",
                 "USER_EXPLICIT"));
  // 1: an acknowledged model edit.
  add(CodeEdit(a, Lines({"-v", "+w"}), false,
               "acknowledgement_type: ACKNOWLEDGEMENT_TYPE_ACCEPT"));
  // 2: a model edit still running.
  add("type: NOCTRA_STEP_TYPE_CODE_ACTION status: NOCTRA_STEP_STATUS_RUNNING metadata { source: "
      "NOCTRA_STEP_SOURCE_MODEL } code_action { action_spec { command { file { absolute_uri: '" +
      a + "' } } } }");
  // 3: the first unacknowledged model edit of a.
  add(CodeEdit(a, Lines({"-w", "+x"})));
  // 4: an edit of another file.
  add(CodeEdit("file:///w/b", Lines({"-1", "+2"})));
  // 5: a user's explicit edit after the model's: included.
  add(PackedEdit("kind: EDIT path: '/w/a' diff { " + Lines({"-x", "+y"}) + " }",
                 "USER_EXPLICIT"));
  // 6: a system edit: included.
  add(PackedEdit("kind: EDIT path: '/w/a' diff { " + Lines({"-y", "+z"}) + " }", "SYSTEM"));
  // 7: a model-created file whose creation is not acknowledged.
  add(CodeEdit("file:///w/new", Lines({"+n"}), /*create=*/true));
  // 8: an unacknowledged edit whose diff was too large to store.
  add(CodeEdit("file:///w/big", "start_line: 1"));
  auto t = testutil::TrajectoryFromText(traj);

  EXPECT_EQ(GetUnacknowledgedCodeEditStepIndicesForUri(*t, a), (std::vector<int>{3, 5, 6}));
  EXPECT_TRUE(GetUnacknowledgedCodeEditStepIndicesForUri(*t, "file:///w/A").empty());
  StepPtr first = GetFirstUnacknowledgedStep(*t, a);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->code_action().action_result().edit().diff().unified_diff().lines(1).text(),
            "x");
  EXPECT_EQ(GetFirstUnacknowledgedStep(*t, "file:///w/none"), nullptr);

  auto m = GetUriToLatestAcknowledgedContentsMap(*t);
  using Map = std::map<std::string, std::optional<std::string>>;
  EXPECT_EQ(m, (Map{{a, "w"}, {"file:///w/b", "1"}, {"file:///w/new", std::nullopt}}));
}

TEST(UnacknowledgedEditsTest, CodeActionsWhoseSpecNamesNoFileCountUnderTheirResultUri) {
  // Specs naming no file (a content-addressed command, a sed edit, no spec at all) fall back to
  // the URI the result edit recorded.
  const std::string tail = " action_result { edit { absolute_uri: 'file:///w/a' } } }";
  const std::string head = "type: NOCTRA_STEP_TYPE_CODE_ACTION status: NOCTRA_STEP_STATUS_DONE "
                           "metadata { source: NOCTRA_STEP_SOURCE_MODEL } code_action { ";
  auto t = testutil::TrajectoryFromText(
      "steps { " + head + "action_spec { command { content_target { } } }" + tail + " } " +
      "steps { " + head + tail + " } " +
      "steps { " + head + "action_spec { sed { } }" + tail + " } " +
      // A create-file spec names its file even when the result recorded another URI.
      "steps { " + head + "action_spec { create_file { path { absolute_uri: 'file:///w/c' } } }" +
      tail + " } ");
  EXPECT_EQ(GetUnacknowledgedCodeEditStepIndicesForUri(*t, "file:///w/a"),
            (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(GetUnacknowledgedCodeEditStepIndicesForUri(*t, "file:///w/c"), (std::vector<int>{3}));
}

}  // namespace
}  // namespace hov::noctra::utils
