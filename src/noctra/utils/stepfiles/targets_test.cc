#include "noctra/utils/stepfiles/targets.h"

#include <climits>
#include <string>

#include "gtest/gtest.h"
#include "testing/noctra/steps.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"

namespace hov::noctra::utils {
namespace {

using testutil::ParseText;

Step StepFromText(const std::string& text) { return ParseText<Step>(text); }

// A generic step whose result packs `type` (full name) given as text.
std::string Packed(const std::string& type, const std::string& body) {
  return "type: NOCTRA_STEP_TYPE_GENERIC generic { result { payload { [type.googleapis.com/" +
         type + "] { " + body + " } } } }";
}

TEST(ExtractReadFileTest, ViewFileAndPackedPayloads) {
  struct Case {
    std::string name, step;
    bool found;
    std::string path;
    int start, end;
    uint32_t lines;
  };
  const Case cases[] = {
      {"view lines become 1-based",
       "type: NOCTRA_STEP_TYPE_VIEW_FILE view_file { absolute_path_uri: 'file:///w/a.go' "
       "start_line: 4 end_line: 9 num_lines: 20 num_bytes: 7 }",
       true, "/w/a.go", 5, 10, 20},
      {"only num_lines set still shifts",
       "type: NOCTRA_STEP_TYPE_VIEW_FILE view_file { absolute_path_uri: 'file:///w/a.go' "
       "num_lines: 3 }",
       true, "/w/a.go", 1, 1, 3},
      {"the largest line number wraps as 32-bit arithmetic does",
       "type: NOCTRA_STEP_TYPE_VIEW_FILE view_file { absolute_path_uri: 'file:///w/a.go' "
       "start_line: 2147483647 end_line: 4294967295 }",
       true, "/w/a.go", INT32_MIN, 0, 0},
      {"all-zero view is not shifted",
       "type: NOCTRA_STEP_TYPE_VIEW_FILE view_file { absolute_path_uri: 'file:///w/a.go' }",
       true, "/w/a.go", 0, 0, 0},
      {"packed ReadFile is returned as stored",
       Packed("brm.noctra.core.tools.ReadFile", "path: '/w/b.go' start_line: 2 end_line: 3"), true,
       "/w/b.go", 2, 3, 0},
      {"packed FileEdit is no ReadFile",
       Packed("brm.noctra.core.tools.FileEdit", "path: '/w/b.go'"), false, "", 0, 0, 0},
      {"generic without payload", "type: NOCTRA_STEP_TYPE_GENERIC generic { }", false, "", 0, 0,
       0},
      {"other step", "type: NOCTRA_STEP_TYPE_FIND find { }", false, "", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Step step = StepFromText(c.step);
    auto rf = ExtractReadFile(&step);
    ASSERT_EQ(rf != nullptr, c.found);
    if (!c.found) continue;
    EXPECT_EQ(rf->path(), c.path);
    EXPECT_EQ(rf->start_line(), c.start);
    EXPECT_EQ(rf->end_line(), c.end);
    EXPECT_EQ(rf->file_num_lines(), c.lines);
  }
  EXPECT_EQ(ExtractReadFile(nullptr), nullptr);
}

TEST(UnpackPayloadTest, UnknownTypeAndBadBytesGiveNull) {
  Step unknown = StepFromText(
      "type: NOCTRA_STEP_TYPE_GENERIC generic { result { payload { "
      "type_url: 'type.googleapis.com/no.such.Message' value: '' } } }");
  EXPECT_EQ(UnpackPayload(&unknown), nullptr);
  Step bad = StepFromText(
      "type: NOCTRA_STEP_TYPE_GENERIC generic { result { payload { "
      "type_url: 'type.googleapis.com/brm.noctra.core.tools.ReadFile' value: '\\377\\377' } } }");
  EXPECT_EQ(UnpackPayload(&bad), nullptr);
}

TEST(ExtractFileEditTest, KindsPathsAndSources) {
  struct Case {
    std::string name, step;
    FileEdit::Kind kind;
    std::string path;
  };
  const Case cases[] = {
      {"result edit creating a file",
       "type: NOCTRA_STEP_TYPE_CODE_ACTION code_action { action_spec { create_file { path { "
       "absolute_uri: 'file:///w/spec.go' } } } action_result { edit { create_file: true "
       "absolute_uri: 'file:///w/new.go' } } }",
       FileEdit::CREATE, "/w/new.go"},
      {"create-file spec without created file overwrites; path from spec",
       "type: NOCTRA_STEP_TYPE_CODE_ACTION code_action { action_spec { create_file { path { "
       "absolute_uri: 'file:///w/spec.go' } } } action_result { edit { } } }",
       FileEdit::OVERWRITE, "/w/spec.go"},
      {"command on a line range edits",
       "type: NOCTRA_STEP_TYPE_CODE_ACTION code_action { action_spec { command { line_range { "
       "absolute_uri: 'file:///w/r.go' } } } }",
       FileEdit::EDIT, "/w/r.go"},
      {"command on a cci with subrange",
       "type: NOCTRA_STEP_TYPE_CODE_ACTION code_action { action_spec { command { "
       "cci_with_subrange { cci { absolute_uri: 'file:///w/c.go' } } } } }",
       FileEdit::EDIT, "/w/c.go"},
      {"nested code-action step in a generic payload",
       Packed("pellix_coder.Step",
              "code_action { action_spec { command { file { absolute_uri: 'file:///w/n.go' } } } "
              "acknowledgement_type: ACKNOWLEDGEMENT_TYPE_ACCEPT }"),
       FileEdit::EDIT, "/w/n.go"},
      {"packed FileEdit", Packed("brm.noctra.core.tools.FileEdit", "kind: CREATE path: '/w/p.go'"),
       FileEdit::CREATE, "/w/p.go"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Step step = StepFromText(c.step);
    auto fe = ExtractFileEdit(&step);
    ASSERT_NE(fe, nullptr);
    EXPECT_EQ(fe->kind(), c.kind);
    EXPECT_EQ(fe->path(), c.path);
  }
  Step nested_other = StepFromText(Packed("pellix_coder.Step", "find { }"));
  EXPECT_EQ(ExtractFileEdit(&nested_other), nullptr);
  Step read = StepFromText(Packed("brm.noctra.core.tools.ReadFile", "path: '/w/x'"));
  EXPECT_EQ(ExtractFileEdit(&read), nullptr);
}

TEST(CodeActionToFileEditTest, CopiesDiffAndAcknowledgement) {
  auto ca = ParseText<brm::noctra_pb::NoctraStepCodeAction>(
      "action_result { edit { absolute_uri: 'file:///w/a' diff { start_line: 2 end_line: 3 "
      "unified_diff { lines { text: 'x' type: UNIFIED_DIFF_LINE_TYPE_INSERT } } } } } "
      "acknowledgement_type: ACKNOWLEDGEMENT_TYPE_REJECT is_artifact_file: true "
      "diff_stats { additions: 1 }");
  auto fe = CodeActionToFileEdit(&ca);
  ASSERT_NE(fe, nullptr);
  EXPECT_EQ(fe->diff().start_line(), 2);
  EXPECT_EQ(fe->diff().unified_diff().lines_size(), 1);
  EXPECT_EQ(fe->acknowledgement_type(), brm::noctra_pb::ACKNOWLEDGEMENT_TYPE_REJECT);
  EXPECT_TRUE(fe->is_artifact_file());
  EXPECT_EQ(fe->diff_stats().additions(), 1);
  EXPECT_EQ(CodeActionToFileEdit(nullptr), nullptr);
  EXPECT_EQ(ViewFileToReadFile(nullptr), nullptr);
}

TEST(GetTargetUriFromStepTest, EveryKindAndFailure) {
  struct Case {
    std::string name, step, uri, error;
  };
  const Case cases[] = {
      {"sed spec", "type: NOCTRA_STEP_TYPE_CODE_ACTION code_action { action_spec { sed { path { "
                   "absolute_uri: 'file:///w/s' } } } }",
       "file:///w/s", ""},
      {"delete spec", "type: NOCTRA_STEP_TYPE_CODE_ACTION code_action { action_spec { "
                      "delete_file { path { absolute_uri: 'file:///w/d' } } } }",
       "file:///w/d", ""},
      {"create spec without path is empty, not an error",
       "type: NOCTRA_STEP_TYPE_CODE_ACTION code_action { action_spec { create_file { } } }", "",
       ""},
      {"command on code context", "type: NOCTRA_STEP_TYPE_CODE_ACTION code_action { action_spec { "
                                  "command { code_context { absolute_uri: 'file:///w/k' } } } }",
       "file:///w/k", ""},
      {"command on content target", "type: NOCTRA_STEP_TYPE_CODE_ACTION code_action { "
                                    "action_spec { command { content_target { } } } }",
       "", "unsupported target type"},
      {"command without target",
       "type: NOCTRA_STEP_TYPE_CODE_ACTION code_action { action_spec { command { } } }", "",
       "unsupported target type"},
      {"model step without spec", "type: NOCTRA_STEP_TYPE_CODE_ACTION code_action { "
                                  "action_result { edit { absolute_uri: 'file:///w/r' } } }",
       "", "action spec is nil"},
      {"user step without spec takes the result's URI",
       "type: NOCTRA_STEP_TYPE_CODE_ACTION metadata { source: NOCTRA_STEP_SOURCE_USER_EXPLICIT } "
       "code_action { action_result { edit { absolute_uri: 'file:///w/r' } } }",
       "file:///w/r", ""},
      {"user step with an empty result", "type: NOCTRA_STEP_TYPE_CODE_ACTION metadata { source: "
                                         "NOCTRA_STEP_SOURCE_USER_IMPLICIT } code_action { "
                                         "action_result { } }",
       "", ""},
      {"view file", "type: NOCTRA_STEP_TYPE_VIEW_FILE view_file { absolute_path_uri: 'file:///v' }",
       "file:///v", ""},
      {"view file without URI", "type: NOCTRA_STEP_TYPE_VIEW_FILE view_file { }", "",
       "view file step has no target URI"},
      {"generic ReadFile", Packed("brm.noctra.core.tools.ReadFile", "path: '/w/g'"), "file:///w/g",
       ""},
      {"generic ReadFile without path falls to no edit",
       "metadata { tool_call { name: 'view' } } " +
           Packed("brm.noctra.core.tools.ReadFile", "start_line: 1"),
       "", "unsupported generic step tool: view"},
      {"generic FileEdit", Packed("brm.noctra.core.tools.FileEdit", "path: '/w/e'"), "file:///w/e",
       ""},
      {"other type", "type: NOCTRA_STEP_TYPE_FIND find { }", "",
       "unsupported step type: NOCTRA_STEP_TYPE_FIND"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Step step = StepFromText(c.step);
    auto uri = GetTargetUriFromStep(&step);
    if (c.error.empty()) {
      ASSERT_TRUE(uri.ok()) << uri.error().Message();
      EXPECT_EQ(*uri, c.uri);
    } else {
      ASSERT_FALSE(uri.ok());
      EXPECT_EQ(uri.error().Message(), c.error);
    }
  }
  EXPECT_EQ(GetTargetUriFromStep(nullptr).error().Message(), "nil step");
}

TEST(GetTargetUriFromCodeStepTest, FileEditViewsAndOtherViews) {
  auto view_of = [](const std::string& text) {
    return StepView(std::make_shared<const Step>(StepFromText(text)));
  };
  auto edit = GetTargetUriFromCodeStep(
      view_of(Packed("brm.noctra.core.tools.FileEdit", "path: '/w/e' kind: EDIT")));
  ASSERT_TRUE(edit.ok());
  EXPECT_EQ(*edit, "file:///w/e");
  EXPECT_EQ(GetTargetUriFromCodeStep(view_of(Packed("brm.noctra.core.tools.FileEdit", "kind: EDIT")))
                .error()
                .Message(),
            "file edit step has no path");
  EXPECT_EQ(GetTargetUriFromCodeStep(
                view_of("type: NOCTRA_STEP_TYPE_VIEW_FILE view_file { absolute_path_uri: 'x' }"))
                .error()
                .Message(),
            "unsupported step type: NOCTRA_STEP_TYPE_VIEW_FILE");
}

}  // namespace
}  // namespace hov::noctra::utils
