#include "noctra/utils/stepmarkdown/markdown.h"

#include <memory>
#include <string>
#include <vector>

#include "google/protobuf/text_format.h"
#include "gtest/gtest.h"
#include "noctra/core/tools_pb/tools.pb.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"

namespace hov::noctra::utils {
namespace {

namespace tools = ::brm::noctra::core::tools;
using ::pellix_coder::Step;

Step Parse(const std::string& text) {
  Step s;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &s)) << text;
  return s;
}

// A generic step whose result packs `payload`.
Step Generic(const google::protobuf::Message& payload) {
  Step s;
  s.set_type(brm::noctra_pb::NOCTRA_STEP_TYPE_GENERIC);
  s.mutable_generic()->mutable_result()->mutable_payload()->PackFrom(payload);
  return s;
}

TEST(StepToMarkdownTest, RendersEachKind) {
  struct Case {
    const char* step;
    const char* want;
  } cases[] = {
      {R"(type: NOCTRA_STEP_TYPE_PLAN_INPUT plan_input { plan_input { goal: "ship" } })",
       "*Goal: ship*"},
      {R"(type: NOCTRA_STEP_TYPE_PLAN_INPUT plan_input { user_provided: true })", ""},
      {R"(type: NOCTRA_STEP_TYPE_GIT_COMMIT git_commit {
            commit_hash: "0123456789abcdef0123456789abcdef01234567" commit_message: "fix" })",
       "*Inspected commit `0123456`: fix*"},
      {R"(type: NOCTRA_STEP_TYPE_GIT_COMMIT git_commit { commit_hash: "abcde" })",
       "*Inspected commit `abcde`: *"},
      {R"(type: NOCTRA_STEP_TYPE_VIEW_FILE view_file { absolute_path_uri: "file:///src/a.go" })",
       "*Viewed [a.go](file:///src/a.go) *"},
      {R"(type: NOCTRA_STEP_TYPE_VIEW_FILE view_file { absolute_path_uri: "file:///src/" })",
       "*Viewed [Malformed URI] *"},
      {R"(type: NOCTRA_STEP_TYPE_LIST_DIRECTORY list_directory { directory_path_uri: "/w/pkg" })",
       "*Listed directory [pkg](/w/pkg) *"},
      {R"(type: NOCTRA_STEP_TYPE_USER_INPUT user_input { user_response: "hi there" })",
       "### User Input\n\nhi there"},
      {R"(type: NOCTRA_STEP_TYPE_PLANNER_RESPONSE planner_response {
            response: "See [cci:1://file:///a.go:1] and [cci:x://y]" })",
       "### Planner Response\n\nSee [file:///a.go:1] and [cci:x://y]"},
      {R"(type: NOCTRA_STEP_TYPE_PLANNER_RESPONSE planner_response {
            response: "[cci:1://[cci:2://" })",
       "### Planner Response\n\n[["},
      {R"(type: NOCTRA_STEP_TYPE_PLANNER_RESPONSE planner_response { thinking: "t" })", ""},
      {R"(type: NOCTRA_STEP_TYPE_RUN_COMMAND run_command {
            proposed_command_line: "make" command_line: "ignored" })",
       "*User accepted the command `make`*"},
      {R"(type: NOCTRA_STEP_TYPE_RUN_COMMAND run_command {
            proposed_command_line: "rm -rf /" user_rejected: true })",
       "*User rejected the command `rm -rf /`*"},
      {R"(type: NOCTRA_STEP_TYPE_READ_URL_CONTENT read_url_content {
            url: "https://example.com/docs/page?q=1#x" })",
       "*Read URL content from /docs/page *"},
      {R"(type: NOCTRA_STEP_TYPE_READ_URL_CONTENT read_url_content { url: "https://example.com" })",
       "*Read URL content from  *"},
      {R"(type: NOCTRA_STEP_TYPE_READ_URL_CONTENT read_url_content { url: "http://a b.com/%zz" })",
       "*Read URL content from http://a b.com/%zz *"},
      {R"(type: NOCTRA_STEP_TYPE_SEARCH_WEB search_web { query: "c++20 spans" })",
       "*Searched web for c++20 spans*"},
      {R"(type: NOCTRA_STEP_TYPE_LIST_RESOURCES list_resources { server_name: "db" })",
       "*Listed resources from db*"},
      {R"(type: NOCTRA_STEP_TYPE_READ_RESOURCE read_resource { uri: "res://x" })",
       "*Read resource from res://x *"},
      {R"(type: NOCTRA_STEP_TYPE_OPEN_BROWSER_URL open_browser_url { url: "http://h/" })",
       "*Opened the URL http://h/ *"},
      {R"(type: NOCTRA_STEP_TYPE_CODE_ACTION code_action {})", "*Edited relevant file*"},
      {R"(type: NOCTRA_STEP_TYPE_GREP_SEARCH grep_search {})", "*Grep searched codebase*"},
      // A kind that reads no field renders whatever its payload is.
      {R"(type: NOCTRA_STEP_TYPE_BROWSER_GET_DOM generic {})",
       "*Captured DOM tree in the browser*"},
      // A kind that reads a field of a payload it does not have renders nothing.
      {R"(type: NOCTRA_STEP_TYPE_SEARCH_WEB generic {})", ""},
      // No payload, or kinds never shown.
      {R"(type: NOCTRA_STEP_TYPE_GREP_SEARCH)", ""},
      {R"(type: NOCTRA_STEP_TYPE_CHECKPOINT checkpoint {})", ""},
      {R"(type: NOCTRA_STEP_TYPE_ERROR_MESSAGE error_message {})", ""},
      {R"(type: NOCTRA_STEP_TYPE_GENERIC generic { args { key: "a" value: "b" } })", ""},
  };
  for (const auto& c : cases) {
    Step s = Parse(c.step);
    EXPECT_EQ(StepToMarkdown(&s), c.want) << c.step;
  }
  EXPECT_EQ(StepToMarkdown(nullptr), "");
}

TEST(StepToMarkdownTest, GenericStepsThatReadOrEditFiles) {
  tools::ReadFile rf;
  rf.set_path("/repo/main.cc");
  Step read = Generic(rf);
  EXPECT_EQ(StepToMarkdown(&read), "*Viewed [main.cc](/repo/main.cc) *");

  tools::ReadFile no_path;
  no_path.set_file_num_lines(3);
  Step read_nothing = Generic(no_path);
  EXPECT_EQ(StepToMarkdown(&read_nothing), "");

  tools::FileEdit fe;
  fe.set_path("/repo/x.h");
  Step edit = Generic(fe);
  EXPECT_EQ(StepToMarkdown(&edit), "*Edited relevant file*");

  Step nested_action = Parse("type: NOCTRA_STEP_TYPE_CODE_ACTION code_action {}");
  Step wrapped = Generic(nested_action);
  EXPECT_EQ(StepToMarkdown(&wrapped), "*Edited relevant file*");

  Step nested_other = Parse("type: NOCTRA_STEP_TYPE_FIND find {}");
  Step wrapped_other = Generic(nested_other);
  EXPECT_EQ(StepToMarkdown(&wrapped_other), "");
}

TEST(UriToMarkdownLinkTest, Links) {
  struct Case {
    const char* uri;
    const char* want;
  } cases[] = {
      {"file:///home/u/notes.md", "[notes.md](file:///home/u/notes.md)"},
      {"/home/u/plain.txt", "[plain.txt](/home/u/plain.txt)"},
      {"file:///home/u/my%20file.md", "[my file.md](file:///home/u/my%20file.md)"},
      {"file:///home/u/", "[Malformed URI]"},
      {"https://example.com", "[Malformed URI]"},
      {"file:///a/%zz", "[Malformed URI]"},
      {"", "[Malformed URI]"},
  };
  for (const auto& c : cases) EXPECT_EQ(UriToMarkdownLink(c.uri), c.want) << c.uri;
}

TEST(StepsToMarkdownTest, DocumentSkipsStepsWithoutMarkdown) {
  std::vector<std::shared_ptr<const Step>> steps = {
      std::make_shared<Step>(Parse(R"(type: NOCTRA_STEP_TYPE_USER_INPUT
                                       user_input { user_response: "read a.go" })")),
      std::make_shared<Step>(Parse("type: NOCTRA_STEP_TYPE_CHECKPOINT checkpoint {}")),
      nullptr,
      std::make_shared<Step>(Parse(R"(type: NOCTRA_STEP_TYPE_VIEW_FILE
                                       view_file { absolute_path_uri: "file:///w/a.go" })")),
  };
  EXPECT_EQ(StepsToMarkdown(steps),
            "# Chat Conversation\n\nNote: _This is purely the output of the chat conversation and "
            "does not contain any raw data, codebase snippets, etc. used to generate the output._"
            "\n\n### User Input\n\nread a.go"
            "\n\n*Viewed [a.go](file:///w/a.go) *");
  EXPECT_EQ(StepsToMarkdown({}),
            "# Chat Conversation\n\nNote: _This is purely the output of the chat conversation and "
            "does not contain any raw data, codebase snippets, etc. used to generate the output._");
}

}  // namespace
}  // namespace hov::noctra::utils
