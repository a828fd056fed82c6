#include "noctra/utils/steputils/extract.h"

#include <algorithm>
#include <string>
#include <vector>

#include "fs/local/local.h"
#include "gtest/gtest.h"
#include "testing/noctra/steps.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"

namespace hov::noctra::utils {
namespace {

std::vector<std::string> Sorted(const UriSet& set) {
  std::vector<std::string> out;
  for (const auto& u : set) out.push_back(u.String());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ExtractURIsFromStepTest, EveryExtractor) {
  struct Case {
    std::string name, step;
    std::vector<std::string> uris;
  };
  const Case cases[] = {
      {"step without extractor", "type: NOCTRA_STEP_TYPE_RUN_COMMAND run_command { }", {}},
      {"code action target",
       "type: NOCTRA_STEP_TYPE_CODE_ACTION code_action { action_spec { sed { path { "
       "absolute_uri: 'file:///w/s.go' } } } }",
       {"file:///w/s.go"}},
      {"code action whose target fails",
       "type: NOCTRA_STEP_TYPE_CODE_ACTION code_action { action_spec { command { } } }", {}},
      {"view file", "type: NOCTRA_STEP_TYPE_VIEW_FILE view_file { absolute_path_uri: 'file:///w/v' }",
       {"file:///w/v"}},
      {"listing of subdirectories only",
       "type: NOCTRA_STEP_TYPE_LIST_DIRECTORY list_directory { directory_path_uri: 'file:///w' "
       "results { name: 'sub' is_dir: true } }",
       {}},
      {"listing with two files",
       "type: NOCTRA_STEP_TYPE_LIST_DIRECTORY list_directory { directory_path_uri: 'file:///w' "
       "results { name: 'a.txt' } results { name: 'sub' is_dir: true } results { name: 'b.txt' } }",
       {"file:///w/a.txt", "file:///w/b.txt"}},
      {"grep without results names the searched path",
       "type: NOCTRA_STEP_TYPE_GREP_SEARCH grep_search { search_path_uri: 'file:///w/src' }",
       {"file:///w/src"}},
      {"grep results below the searched path",
       "type: NOCTRA_STEP_TYPE_GREP_SEARCH grep_search { search_path_uri: 'file:///w' "
       "results { relative_path: 'x/a.go' } results { relative_path: 'x/a.go' } }",
       {"file:///w/x/a.go"}},
      {"find with only line breaks",
       "type: NOCTRA_STEP_TYPE_FIND find { search_directory: '/w' truncated_output: '\\n\\n' }", {}},
      {"find lines below the searched directory",
       "type: NOCTRA_STEP_TYPE_FIND find { search_directory: '/w' "
       "truncated_output: '\\na/b.go\\nc.go\\n' }",
       {"file:///w/a/b.go", "file:///w/c.go"}},
      {"code search: a relative path is dropped, the others kept",
       "type: NOCTRA_STEP_TYPE_CODE_SEARCH code_search { results { path: 'rel/x.go' } "
       "results { path: '/w/y.go' } }",
       {"file:///w/y.go"}},
      {"generic read and edit",
       "type: NOCTRA_STEP_TYPE_GENERIC generic { result { payload { "
       "[type.googleapis.com/brm.noctra.core.tools.FileEdit] { path: '/w/e.go' } } } }",
       {"file:///w/e.go"}},
      {"generic read",
       "type: NOCTRA_STEP_TYPE_GENERIC generic { result { payload { "
       "[type.googleapis.com/brm.noctra.core.tools.ReadFile] { path: '/w/r.go' } } } }",
       {"file:///w/r.go"}},
  };
  fs::FileSystemPtr local = fs::local::NewFS();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto step = testutil::ParseText<Step>(c.step);
    EXPECT_EQ(Sorted(ExtractURIsFromStep(&step, local)), c.uris);
  }
  EXPECT_TRUE(ExtractURIsFromStep(nullptr, local).empty());
}

TEST(StepExtractorTest, IgnoresStepsOfOtherTypes) {
  // The view-file extractor given a step whose type says otherwise reports nothing.
  auto step = testutil::ParseText<Step>(
      "type: NOCTRA_STEP_TYPE_FIND view_file { absolute_path_uri: 'file:///w/v' }");
  int calls = 0;
  StepExtractorFor(brm::noctra_pb::NOCTRA_STEP_TYPE_VIEW_FILE)
      ->ExtractPaths(&step, [&](std::string_view, bool, std::span<const std::string>) { ++calls; });
  StepExtractorFor(brm::noctra_pb::NOCTRA_STEP_TYPE_VIEW_FILE)
      ->ExtractPaths(nullptr, [&](std::string_view, bool, std::span<const std::string>) { ++calls; });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(StepExtractorFor(brm::noctra_pb::NOCTRA_STEP_TYPE_RUN_COMMAND), nullptr);
}

}  // namespace
}  // namespace hov::noctra::utils
