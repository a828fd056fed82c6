// The native-payload and tool-call rules, through RehydrateStep where the rule is reached that way
// and directly for the small helpers.
#include "noctra/rehydration/internal.h"
#include "noctra/rehydration/rehydration.h"
#include "testing/noctra/steps.h"
#include "testing/fixtures/log_capture.h"

namespace hov::rehydration {
namespace {

namespace pb = ::brm::noctra_pb;
using ::pellix_coder::Step;
using testutil::Generic;
using testutil::ParseText;

constexpr char kTools[] = "[type.googleapis.com/brm.noctra.core.tools.";

// A done generic step whose result holds `payload` (tools schema text) and `result` text.
std::shared_ptr<const Step> WithPayload(const std::string& type, const std::string& payload,
                                        const std::string& generic_extra = "",
                                        const std::string& step_extra = "") {
  return Generic("NOCTRA_STEP_STATUS_DONE",
                 "result { result: 'out' payload { " + std::string(kTools) + type + "] { " +
                     payload + " } } } " + generic_extra,
                 step_extra);
}

TEST(NativeRulesTest, ReadFileLines) {
  struct Case {
    std::string payload;
    uint32_t start, end;
  } cases[] = {
      {"start_line: 1 end_line: 0 file_num_lines: 40", 0, 39},
      {"start_line: 0 file_num_lines: 0", 0, 0},
      {"start_line: 5 end_line: 9 file_num_lines: 40", 4, 8},
      {"start_line: -2 end_line: -1 file_num_lines: 3", 0, 2},
  };
  for (const auto& c : cases) {
    auto got = RehydrateStep(WithPayload("ReadFile", "path: '/r/a.go' " + c.payload));
    ASSERT_EQ(got->type(), pb::NOCTRA_STEP_TYPE_VIEW_FILE) << c.payload;
    EXPECT_EQ(got->view_file().start_line(), c.start) << c.payload;
    EXPECT_EQ(got->view_file().end_line(), c.end) << c.payload;
  }
}

TEST(NativeRulesTest, ReadFileCarriesContentMediaAndSkillMetadata) {
  const std::string text =
      "Showing lines 1-4 of 4\\n1: ---\\n2: name: x\\n3: "
      "description: y\\n4: ---";
  auto step = Generic("NOCTRA_STEP_STATUS_DONE",
                      "result { result: '" + text +
                          "' media { mime_type: 'image/png' } media { mime_type: 'b' } "
                          "payload { [type.googleapis.com/brm.noctra.core.tools.ReadFile] { "
                          "path: 'C:\\\\s\\\\SKILL.md' "
                          "start_line: 1 file_num_lines: 4 file_num_bytes: 40 "
                          "line_range_bytes: 38 } } }",
                      "metadata { execution_id: 'e' }");
  auto got = RehydrateStep(step);
  const auto& v = got->view_file();
  EXPECT_EQ(v.absolute_path_uri(), "file:///C:/s/SKILL.md");
  EXPECT_EQ(v.content(), step->generic().result().result());
  EXPECT_EQ(v.num_lines(), 4u);
  EXPECT_EQ(v.num_bytes(), 40u);
  EXPECT_EQ(v.line_range_bytes(), 38u);
  EXPECT_TRUE(v.is_skill_file());
  EXPECT_EQ(v.skill_metadata().name(), "x");
  EXPECT_EQ(v.skill_metadata().description(), "y");
  EXPECT_EQ(v.media_data().mime_type(), "image/png");
  EXPECT_EQ(got->metadata().execution_id(), "e");
  EXPECT_EQ(got->status(), pb::NOCTRA_STEP_STATUS_DONE);
}

TEST(NativeRulesTest, FileEditKinds) {
  struct Case {
    const char* kind;
    bool command, overwrite, create_file;
  } cases[] = {
      {"EDIT", true, false, false},
      {"OVERWRITE", false, true, false},
      {"CREATE", false, false, true},
  };
  for (const auto& c : cases) {
    auto got = RehydrateStep(WithPayload(
        "FileEdit", std::string("kind: ") + c.kind +
                        " path: '/a.go' diff { start_line: 3 } diff_stats { additions: 2 } "
                        "is_artifact_file: true"));
    ASSERT_EQ(got->type(), pb::NOCTRA_STEP_TYPE_CODE_ACTION) << c.kind;
    const auto& ca = got->code_action();
    if (c.command) {
      EXPECT_TRUE(ca.action_spec().command().is_edit());
      EXPECT_EQ(ca.action_spec().command().file().absolute_uri(), "file:///a.go");
    } else {
      EXPECT_EQ(ca.action_spec().create_file().path().absolute_uri(), "file:///a.go") << c.kind;
      EXPECT_EQ(ca.action_spec().create_file().overwrite(), c.overwrite) << c.kind;
    }
    EXPECT_EQ(ca.action_result().edit().absolute_uri(), "file:///a.go");
    EXPECT_EQ(ca.action_result().edit().create_file(), c.create_file) << c.kind;
    EXPECT_EQ(ca.action_result().edit().diff().start_line(), 3);
    EXPECT_EQ(ca.diff_stats().additions(), 2);
    EXPECT_TRUE(ca.is_artifact_file());
    EXPECT_FALSE(ca.has_artifact_metadata());
  }
}

TEST(NativeRulesTest, RunCommand) {
  auto known = RehydrateStep(
      WithPayload("RunCommand",
                  "exit_code: 0 command_line: 'make' cwd: '/w' timed_out: true shell_name: "
                  "'bash' "
                  "sandbox_details { ran_in_sandbox: true sandbox_errors: 'e' }",
                  "args { key: 'WaitMsBeforeAsync' value: '1500' }"));
  const auto& rc = known->run_command();
  EXPECT_TRUE(rc.has_exit_code());
  EXPECT_EQ(rc.exit_code(), 0);
  EXPECT_EQ(rc.command_line(), "make");
  EXPECT_EQ(rc.proposed_command_line(), "make");
  EXPECT_EQ(rc.cwd(), "/w");
  EXPECT_EQ(rc.wait_ms_before_async(), 1500u);
  EXPECT_TRUE(rc.blocking());
  EXPECT_TRUE(rc.timed_out());
  EXPECT_EQ(rc.combined_output().full(), "out");
  EXPECT_TRUE(rc.ran_in_sandbox());
  EXPECT_EQ(rc.sandbox_errors(), "e");

  auto unknown = RehydrateStep(
      WithPayload("RunCommand", "exit_code: 3 exit_code_unknown: true", "", "task_details {}"));
  EXPECT_FALSE(unknown->run_command().has_exit_code());
  EXPECT_FALSE(unknown->run_command().blocking());
}

TEST(NativeRulesTest, DeclaredWaitMsBeforeAsync) {
  struct Case {
    const char* arg;  // null: missing
    uint64_t want;
  } cases[] = {{"1500", 1500}, {"2.9", 2},   {"-3", 0}, {"abc", 0},
               {"", 0},        {nullptr, 0}, {" 5", 0}, {"1e3", 1000}};
  for (const auto& c : cases) {
    pb::NoctraStepGeneric g;
    if (c.arg != nullptr) (*g.mutable_args())["WaitMsBeforeAsync"] = c.arg;
    EXPECT_EQ(internal::DeclaredWaitMsBeforeAsync(g), c.want) << (c.arg ? c.arg : "(missing)");
  }
}

TEST(NativeRulesTest, GenericStepsGainResultMetadata) {
  struct Case {
    const char* type;
    const char* payload;
    std::map<std::string, std::string> want;
  } cases[] = {
      {"ManageTask",
       "action: 'stop' task_ids: 'a' task_ids: 'b' input: 'i'",
       {{"action", "stop"}, {"task_ids", "a,b"}, {"input", "i"}, {"task_id", "a"}, {"keep", "k"}}},
      {"ManageTask", "action: 'list'", {{"action", "list"}, {"keep", "k"}}},
      {"SendMessage", "recipient: 'r' recipient_name: ''", {{"recipient", "r"}, {"keep", "k"}}},
      {"Schedule", "mode: 'm' iterations: 0", {{"mode", "m"}, {"keep", "k"}}},
      {"Schedule",
       "outcome: 'o' iterations: 12 cancelled_by: 'u'",
       {{"outcome", "o"}, {"iterations", "12"}, {"cancelled_by", "u"}, {"keep", "k"}}},
      {"ManageSubagents",
       "action: 'kill' conversation_ids: 'c1' conversation_ids: 'c2' "
       "subagents { conversation_id: 'c1' step_index: 4 } subagents { "
       "conversation_id: 'c3' }",
       {{"action", "kill"},
        {"conversation_ids", "c1,c2"},
        {"killed_conversation_ids", R"(["c1","c2"])"},
        {"subagent_step_indices", R"({"c1":4})"},
        {"keep", "k"}}},
      {"ManageSubagents",
       "action: 'status' conversation_ids: 'c1'",
       {{"action", "status"}, {"conversation_ids", "c1"}, {"keep", "k"}}},
  };
  for (const auto& c : cases) {
    auto step = Generic("NOCTRA_STEP_STATUS_DONE",
                        std::string("result { metadata { key: 'keep' value: 'k' } payload { ") +
                            kTools + c.type + "] { " + c.payload + " } } }");
    auto got = RehydrateStep(step);
    ASSERT_NE(got, step) << c.payload;
    EXPECT_EQ(got->type(), pb::NOCTRA_STEP_TYPE_GENERIC);
    const auto& md = got->generic().result().metadata();
    std::map<std::string, std::string> got_md(md.begin(), md.end());
    EXPECT_EQ(got_md, c.want) << c.payload;
    // The stored step is not changed.
    EXPECT_EQ(step->generic().result().metadata_size(), 1);
  }
}

TEST(NativeRulesTest, DefineSubagentAddsDefinitionArgument) {
  const std::string payload = "name: 'n' tool_names: 'a' tool_names: 'b' agent_path: '/p'";
  auto got = RehydrateStep(WithPayload("DefineSubagent", payload,
                                       "args { key: 'Name' value: 'rev' } args { key: "
                                       "'SystemPrompt' value: 'be <nice>' } "
                                       "args { key: 'EnableWriteTools' value: 'true' } "
                                       "args { key: 'EnableMCPTools' value: 'True' }"));
  const auto& g = got->generic();
  EXPECT_EQ(g.args().at("definition"),
            R"({"description":"","enable_mcp_tools":false,"enable_subagent_tools":false,)"
            R"("enable_write_tools":true,"name":"rev","system_prompt":"be \u003cnice\u003e"})");
  EXPECT_EQ(g.result().metadata().at("tool_names"), "a,b");
  EXPECT_EQ(g.result().metadata().at("agent_path"), "/p");

  // An existing definition, or no name, leaves the arguments alone.
  for (const char* args : {"args { key: 'Name' value: 'x' } args { key: 'definition' value: 'd' }",
                           "args { key: 'Description' value: 'x' }"}) {
    auto step = WithPayload("DefineSubagent", payload, args);
    auto out = RehydrateStep(step);
    EXPECT_EQ(out->generic().args().size(), step->generic().args().size()) << args;
  }
}

TEST(NativeRulesTest, FinishAndOtherTypedPayloads) {
  struct Case {
    std::string any;  // full Any text
    pb::NoctraStepType type;
    std::string want;  // expected payload member as text, compared on the typed step
  } cases[] = {
      {std::string(kTools) + "Finish] { arguments_json: '{}' }", pb::NOCTRA_STEP_TYPE_FINISH,
       "finish { output_string: '{}' }"},
      {std::string(kTools) + "Finish] { arguments_json: '{}' has_result_schema: true }",
       pb::NOCTRA_STEP_TYPE_FINISH,
       "finish { output_string: '{}' output { key: 'arguments_json' value: "
       "'{}' } }"},
      {std::string(kTools) + "Finish] { has_result_schema: true }", pb::NOCTRA_STEP_TYPE_FINISH,
       "finish {}"},
      {std::string(kTools) + "SearchWeb] { query: 'q' domain: 'd' summary: 's' }",
       pb::NOCTRA_STEP_TYPE_SEARCH_WEB,
       "search_web { query: 'q' domain: 'd' summary: 's' search_type: "
       "SEARCH_WEB_TYPE_WEB }"},
      {"[type.googleapis.com/brm.noctra_pb.NoctraStepSearchWeb] { query: 'old' "
       "}",
       pb::NOCTRA_STEP_TYPE_SEARCH_WEB, "search_web { query: 'old' }"},
      {"[type.googleapis.com/brm.noctra_pb.NoctraStepViewFile] { content: 'c' "
       "}",
       pb::NOCTRA_STEP_TYPE_VIEW_FILE, "view_file { content: 'c' }"},
      {std::string(kTools) + "OssorySearch] { query: 'q' results { url: 'u' } }",
       pb::NOCTRA_STEP_TYPE_INTERNAL_SEARCH, "internal_search { query: 'q' results { url: 'u' } }"},
      {std::string(kTools) + "InvokeSubagent] { subagents { role: 'r' } task_mode: true }",
       pb::NOCTRA_STEP_TYPE_INVOKE_SUBAGENT, "invoke_subagent { subagents { role: 'r' } }"},
      {std::string(kTools) + "AskQuestion] { questions { question: 'q' } }",
       pb::NOCTRA_STEP_TYPE_ASK_QUESTION, "ask_question { questions { question: 'q' } }"},
      {std::string(kTools) + "GenerateImage] { prompt: 'p' image_paths: 'a' image_uri: 'u' }",
       pb::NOCTRA_STEP_TYPE_GENERATE_IMAGE, "generate_image { prompt: 'p' image_paths: 'a' }"},
      {std::string(kTools) + "ListResources] { server_name: 's' resources { uri: 'u' } }",
       pb::NOCTRA_STEP_TYPE_LIST_RESOURCES,
       "list_resources { server_name: 's' resources { uri: 'u' } }"},
      {std::string(kTools) + "ReadResource] { server_name: 's' uri: 'u' }",
       pb::NOCTRA_STEP_TYPE_READ_RESOURCE, "read_resource { server_name: 's' uri: 'u' }"},
  };
  for (const auto& c : cases) {
    auto got =
        RehydrateStep(Generic("NOCTRA_STEP_STATUS_DONE", "result { payload { " + c.any + " } }"));
    auto want = ParseText<Step>(c.want);
    want.set_type(c.type);
    want.set_status(pb::NOCTRA_STEP_STATUS_DONE);
    EXPECT_PROTO_EQ(*got, want);
  }
}

TEST(NativeRulesTest, UndecodablePayloadIsLoggedAndStepReturned) {
  testutil::LogCapture logs;
  auto step = Generic("NOCTRA_STEP_STATUS_DONE",
                      "result { payload { type_url: "
                      "'type.googleapis.com/brm.noctra.core.tools.ReadFile' "
                      "value: '\\377' } }");
  EXPECT_EQ(RehydrateStep(step), step);
  EXPECT_TRUE(
      logs.Contains("failed to unmarshal native payload "
                    "\"brm.noctra.core.tools.ReadFile\": "));
}

TEST(HelpersTest, PathToURI) {
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"C:\\repo\\a.md", "file:///C:/repo/a.md"},
      {"/home/u/a.md", "file:///home/u/a.md"},
      {"//host/share/a", "file://host/share/a"},
      {"\\\\host\\s", "file://host/s"},
      {"a.md", "file:///a.md"},
      {"file:///x", "file:///x"},
      {"", ""},
      {"1:x", "file:///1:x"},
  };
  for (const auto& c : cases) EXPECT_EQ(internal::PathToURI(c.path), c.want) << c.path;
}

TEST(HelpersTest, IsSkillFile) {
  struct Case {
    const char* path;
    bool want;
  } cases[] = {{"skills/x/SKILL.md", true}, {"SKILL.md", true},   {"a\\SKILL.md", true},
               {"skill.md", false},         {"XSKILL.md", false}, {"SKILL.md.bak", false}};
  for (const auto& c : cases) EXPECT_EQ(internal::IsSkillFile(c.path), c.want) << c.path;
}

TEST(ToolCallRulesTest, BuildersFromArguments) {
  struct Case {
    const char* name;
    const char* args;
    std::string want;  // the typed step's type and payload as text; empty: no typed step
    bool task_details = false;
  } cases[] = {
      {"view_file", R"({"AbsolutePath":"/a/b.md","StartLine":10,"EndLine":20})",
       "type: NOCTRA_STEP_TYPE_VIEW_FILE view_file { absolute_path_uri: "
       "'file:///a/b.md' "
       "start_line: 9 end_line: 19 }"},
      {"read_file", R"({"absolutepath":"/a/SKILL.md","startline":0})",
       "type: NOCTRA_STEP_TYPE_VIEW_FILE view_file { absolute_path_uri: "
       "'file:///a/SKILL.md' "
       "is_skill_file: true }"},
      {"view_file", R"({"Path":"/p","AbsolutePath":"/q","StartLine":-1,"EndLine":2.5})",
       "type: NOCTRA_STEP_TYPE_VIEW_FILE view_file { absolute_path_uri: "
       "'file:///p' }"},
      {"view_file", "not json", "type: NOCTRA_STEP_TYPE_VIEW_FILE view_file {}"},
      {"edit_file", R"({"TargetFile":"/t.go"})",
       "type: NOCTRA_STEP_TYPE_CODE_ACTION code_action { action_spec { command "
       "{ is_edit: true "
       "file { absolute_uri: 'file:///t.go' } } } }"},
      {"multi_replace_file_content", R"({"Path":"/p","TargetFile":"/t"})",
       "type: NOCTRA_STEP_TYPE_CODE_ACTION code_action { action_spec { command "
       "{ is_edit: true "
       "file { absolute_uri: 'file:///p' } } } }"},
      {"write_to_file", R"({"TargetFile":"/t.go","Overwrite":true})",
       "type: NOCTRA_STEP_TYPE_CODE_ACTION code_action { action_spec { "
       "create_file { path { "
       "absolute_uri: 'file:///t.go' } overwrite: true } } }"},
      {"write_file", R"({"Path":"/t.go","Overwrite":"yes"})",
       "type: NOCTRA_STEP_TYPE_CODE_ACTION code_action { action_spec { "
       "create_file { path { "
       "absolute_uri: 'file:///t.go' } } } }"},
      {"run_command", R"({"CommandLine":"make","Cwd":"/w"})",
       "type: NOCTRA_STEP_TYPE_RUN_COMMAND run_command { command_line: 'make' "
       "proposed_command_line: 'make' cwd: '/w' blocking: true combined_output "
       "{ full: 'out' } }"},
      {"run_command", R"({"CommandLine":"make"})",
       "type: NOCTRA_STEP_TYPE_RUN_COMMAND run_command { command_line: 'make' "
       "proposed_command_line: 'make' combined_output { full: 'out' } }",
       true},
      {"search_web", R"({"query":"q","Domain":"d"})",
       "type: NOCTRA_STEP_TYPE_SEARCH_WEB search_web { query: 'q' domain: 'd' "
       "search_type: SEARCH_WEB_TYPE_WEB }"},
      {"generate_image",
       R"({"Prompt":"p","ImageName":"n","AspectRatio":"1:1","ImagePaths":["a","b"]})",
       "type: NOCTRA_STEP_TYPE_GENERATE_IMAGE generate_image { prompt: 'p' "
       "image_name: 'n' "
       "aspect_ratio: '1:1' image_paths: 'a' image_paths: 'b' }"},
      {"invoke_subagent", R"({"anything":1})",
       "type: NOCTRA_STEP_TYPE_INVOKE_SUBAGENT invoke_subagent {}"},
      {"agent", R"({"Action":"spawn"})",
       "type: NOCTRA_STEP_TYPE_INVOKE_SUBAGENT invoke_subagent {}"},
      {"agent", R"({"action":"list"})", ""},
      {"grep_search", "{}", ""},
  };
  for (const auto& c : cases) {
    std::string call =
        std::string("tool_call { name: '") + c.name + "' arguments_json: '" + c.args + "' }";
    auto step = Generic("NOCTRA_STEP_STATUS_ERROR", "result { result: 'out' }",
                        "metadata { tool_source: NOCTRA_COMPONENT_SOURCE_BUILTIN " + call + " }" +
                            (c.task_details ? " task_details { id: 't' }" : ""));
    auto got = internal::RehydrateToolCall(*step, &step->metadata().tool_call());
    if (c.want.empty()) {
      EXPECT_EQ(got, nullptr) << c.name << " " << c.args;
      continue;
    }
    ASSERT_NE(got, nullptr) << c.name;
    Step want = ParseText<Step>(c.want);
    want.set_status(step->status());
    *want.mutable_metadata() = step->metadata();
    if (c.task_details) *want.mutable_task_details() = step->task_details();
    EXPECT_PROTO_EQ(*got, want);
  }
  EXPECT_EQ(internal::RehydrateToolCall(Step(), nullptr), nullptr);
}

}  // namespace
}  // namespace hov::rehydration
