#include "noctra/utils/truncator/truncator.h"

#include <memory>
#include <string>

#include "google/protobuf/text_format.h"
#include "google/protobuf/util/message_differencer.h"
#include "gtest/gtest.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"
#include "vostra_noctra_pb/vostra_noctra.pb.h"

namespace hov::truncator {
namespace {

namespace pb = ::brm::noctra_pb;
namespace vpb = ::brm::vostra_noctra_pb;

template <class M>
M Parse(const std::string& text) {
  M m;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &m)) << text;
  return m;
}

template <class M>
void ExpectEq(const M& got, const std::string& want_text, const std::string& label = "") {
  const M want = Parse<M>(want_text);
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(got, want))
      << label << "\ngot:\n"
      << got.DebugString() << "want:\n"
      << want.DebugString();
}

// Per payload kind: what a finished step looks like before and after. A dropped payload keeps its
// kind with an empty message; kinds without a rule are left alone.
TEST(TruncateStepTest, PayloadRulesByKind) {
  struct Case {
    const char* name;
    std::string in, want;
  } cases[] = {
      {"internal_search",
       R"(internal_search { query: "q" results { url: "u" title: "t" content: "c" } })",
       R"(internal_search { query: "q" results { url: "u" title: "t" } })"},
      {"directory_rules", R"(directory_rules { content: "rules" rule_file_uris: "a" })",
       "directory_rules {}"},
      {"code_action command",
       R"(code_action { code_instruction: "i" action_spec { command { instruction: "keep"
            replacement_chunks { target_content: "a" } } } })",
       R"(code_action { code_instruction: "i" action_spec { command { instruction: "keep" } } })"},
      {"code_action create_file",
       R"(code_action { action_spec { create_file { instruction: "body" overwrite: true } } })",
       R"(code_action { action_spec { create_file { overwrite: true } } })"},
      {"user_input",
       R"(user_input { user_response: "hi" active_user_state {} user_config {}
            last_user_config {} })",
       R"(user_input { user_response: "hi" })"},
      {"knowledge_generation",
       R"(knowledge_generation {} subtrajectory { steps { view_file { content: "c" } } })",
       "knowledge_generation {}"},
      {"error_message",
       R"(error_message { should_show_user: true error { user_error_message: "u"
            short_error: "s" model_error_message: "m" full_error: "f" rpc_error_details: "r"
            quenby_link: "l" user_error_number: "7" error_code: 3 } })",
       R"(error_message { should_show_user: true error { user_error_message: "u"
            short_error: "s" error_code: 3 } })"},
      {"error_message without error", "error_message { should_show_model: true }",
       "error_message { should_show_model: true }"},
      {"run_command",
       R"(run_command { command_line: "ls" combined_output { full: "out" }
            combined_output_snapshot { full: "snap" } raw_debug_output: "dbg"
            sandbox_errors: "sb" })",
       R"(run_command { command_line: "ls" combined_output { full: "out" } })"},
      {"ephemeral_message", R"(ephemeral_message { content: "c" })", "ephemeral_message {}"},
      {"find", R"(find { pattern: "*.go" raw_output: "a\nb" truncated_output: "a" })",
       R"(find { pattern: "*.go" truncated_output: "a" })"},
      {"conversation_history", R"(conversation_history { content: "c" })",
       "conversation_history {}"},
      {"planner_response",
       R"(planner_response { response: "r" thinking: "t" thinking_signature: "sig"
            tool_calls { id: "1" name: "n" } })",
       R"(planner_response { response: "r" thinking: "t" })"},
      {"file_breakdown", R"(file_breakdown { absolute_path: "/a" document_outline {} })",
       R"(file_breakdown { absolute_path: "/a" })"},
      {"system_message",
       R"(system_message { message: "m" agent_message { id: "a" }
            media { mime_type: "image/png" } })",
       R"(system_message { message: "m" })"},
      {"view_file",
       R"(view_file { absolute_path_uri: "file:///a" num_lines: 3 content: "c"
            raw_content: "r" media_data { mime_type: "image/png" } })",
       R"(view_file { absolute_path_uri: "file:///a" num_lines: 3 })"},
      {"code_search",
       R"(code_search { query: "q" results { path: "p" matches { snippet: "s" } } })",
       R"(code_search { query: "q" results { path: "p" } })"},
      {"list_directory",
       R"(list_directory { directory_path_uri: "d" children: "a" results { name: "a" } })",
       R"(list_directory { directory_path_uri: "d" results { name: "a" } })"},
      {"code_acknowledgement", "code_acknowledgement { is_accept: true }",
       "code_acknowledgement {}"},
      {"knowledge_artifacts", R"(knowledge_artifacts { content: "c" })", "knowledge_artifacts {}"},
      {"grep_search",
       R"(grep_search { query: "q" total_results: 2 raw_output: "r"
            results { relative_path: "a" content: "c" } })",
       R"(grep_search { query: "q" total_results: 2 })"},
      {"no rule", R"(finish { })", R"(finish { })"},
  };
  for (const auto& c : cases) {
    auto step = Parse<Step>("status: NOCTRA_STEP_STATUS_DONE " + c.in);
    EXPECT_EQ(TruncateStep(&step), &step);
    ExpectEq(step, "status: NOCTRA_STEP_STATUS_DONE " + c.want, c.name);
  }
}

TEST(TruncateStepTest, EditKeepsLineCountsButNotTheDiff) {
  const std::string edit = R"(action_result { edit { absolute_uri: "file:///a"
      original_content: "old" diff { unified_diff {
        lines { text: "a" type: UNIFIED_DIFF_LINE_TYPE_DELETE }
        lines { text: "b" type: UNIFIED_DIFF_LINE_TYPE_INSERT }
        lines { text: "c" type: UNIFIED_DIFF_LINE_TYPE_INSERT }
        lines { text: "d" type: UNIFIED_DIFF_LINE_TYPE_UNCHANGED } } } } })";
  auto step = Parse<Step>("code_action { " + edit + " }");
  TruncateStep(&step);
  ExpectEq(step, R"(code_action { action_result { edit { absolute_uri: "file:///a" } }
      diff_stats { additions: 2 deletions: 1 } })");

  // Counts already recorded (the diff may have been reduced since) are not recounted.
  auto counted = Parse<Step>("code_action { diff_stats { additions: 9 } " + edit + " }");
  TruncateStep(&counted);
  EXPECT_EQ(counted.code_action().diff_stats().additions(), 9);
  EXPECT_FALSE(counted.code_action().action_result().edit().has_diff());
}

TEST(TruncateStepTest, StatusDecidesWhatIsCut) {
  // A cleared step is left whole; inside another step's subtrajectory it is truncated.
  const std::string cleared = R"(status: NOCTRA_STEP_STATUS_CLEARED view_file { content: "c" })";
  auto step = Parse<Step>(cleared);
  TruncateStep(&step);
  ExpectEq(step, cleared);
  EXPECT_FALSE(TruncateStepInPlace(&step));
  ExpectEq(step, cleared);

  auto outer = Parse<Step>(R"(status: NOCTRA_STEP_STATUS_DONE
      subtrajectory { steps { status: NOCTRA_STEP_STATUS_CLEARED view_file { content: "c" }
        subtrajectory { steps { find { raw_output: "deep" } } } } })");
  TruncateStep(&outer);
  ExpectEq(outer, R"(status: NOCTRA_STEP_STATUS_DONE
      subtrajectory { steps { status: NOCTRA_STEP_STATUS_CLEARED view_file {}
        subtrajectory { steps { find {} } } } })");

  // A checkpoint is dropped only once it has finished.
  for (const char* status : {"NOCTRA_STEP_STATUS_RUNNING", "NOCTRA_STEP_STATUS_GENERATING"}) {
    const std::string running =
        std::string("status: ") + status + R"( checkpoint { user_intent: "i" })";
    auto cp = Parse<Step>(running);
    TruncateStep(&cp);
    ExpectEq(cp, running, status);
  }
  for (const char* status : {"NOCTRA_STEP_STATUS_DONE", "NOCTRA_STEP_STATUS_ERROR",
                             "NOCTRA_STEP_STATUS_INTERRUPTED", "NOCTRA_STEP_STATUS_CANCELED"}) {
    auto cp = Parse<Step>(std::string("status: ") + status + R"( checkpoint { user_intent: "i" })");
    TruncateStep(&cp);
    ExpectEq(cp, std::string("status: ") + status + " checkpoint {}", status);
  }
  EXPECT_EQ(TruncateStep(static_cast<Step*>(nullptr)), nullptr);
}

TEST(TruncateStepTest, MetadataKeepsToolCallOnlyWhereClientsNeedIt) {
  const std::string md = R"(metadata { execution_id: "e" internal_metadata { status_transitions {} }
      tool_call { id: "1" name: "t" arguments_json: "{\"a\":1}" } })";
  struct Case {
    const char* kind;
    std::string want_md;
  } cases[] = {
      {"mcp_tool { server_name: \"s\" }",
       R"(metadata { execution_id: "e" tool_call { id: "1" name: "t"
            arguments_json: "{\"a\":1}" } })"},
      {"browser_click_element {}",
       R"(metadata { execution_id: "e" tool_call { id: "1" name: "t"
            arguments_json: "{\"a\":1}" } })"},
      {"generic {}", R"(metadata { execution_id: "e" tool_call { id: "1" name: "t" } })"},
      {"view_file {}", R"(metadata { execution_id: "e" })"},
      {"", R"(metadata { execution_id: "e" })"},  // no payload at all
  };
  for (const auto& c : cases) {
    auto step = Parse<Step>(md + c.kind);
    TruncateStep(&step);
    ExpectEq(step, c.want_md + c.kind, c.kind);
  }
}

// A generic step that stands for a view-file step, packed in its result.
constexpr char kPackedViewFile[] = R"(
  type: NOCTRA_STEP_TYPE_GENERIC
  metadata { tool_call { id: "1" name: "view_file" arguments_json: "{}" } }
  generic {
    args { key: "path" value: "/a" }
    result {
      result: "file text"
      media { mime_type: "image/png" }
      payload {
        [type.googleapis.com/pellix_coder.Step] {
          type: NOCTRA_STEP_TYPE_VIEW_FILE
          metadata { tool_call { id: "1" name: "view_file" } }
          view_file { absolute_path_uri: "file:///a" content: "file text" raw_content: "r" }
        }
      }
      data { key: "__original_noctra_step" value {} }
      %s
    }
  })";

std::string Generic(const std::string& status, bool rendered) {
  std::string text = "status: " + status + kPackedViewFile;
  text.replace(text.find("%s"), 2, rendered ? R"(step_render_info { title: "Read" })" : "");
  return text;
}

TEST(TruncateStepTest, GenericStepRepacksItsTruncatedTypedStep) {
  auto step = Parse<Step>(Generic("NOCTRA_STEP_STATUS_DONE", /*rendered=*/false));
  TruncateStep(&step);
  const auto& result = step.generic().result();
  EXPECT_EQ(result.result(), "");
  EXPECT_EQ(result.media_size(), 0);
  EXPECT_FALSE(result.data().contains("__original_noctra_step"));
  EXPECT_EQ(step.generic().args().at("path"), "/a");  // no render info: arguments stay
  Step packed;
  ASSERT_TRUE(result.payload().UnpackTo(&packed));
  // The typed step went through the same rules, its status taken from the generic step.
  ExpectEq(packed, R"(type: NOCTRA_STEP_TYPE_VIEW_FILE status: NOCTRA_STEP_STATUS_DONE
      metadata {} view_file { absolute_path_uri: "file:///a" })");
  ExpectEq(step.metadata(), R"(tool_call { id: "1" name: "view_file" })");
}

TEST(TruncateStepTest, GenericStepArgumentsGoOnlyWhenRenderedAndFinished) {
  for (const auto& [status, args_kept] :
       {std::pair{"NOCTRA_STEP_STATUS_DONE", false}, {"NOCTRA_STEP_STATUS_RUNNING", true}}) {
    auto step = Parse<Step>(Generic(status, /*rendered=*/true));
    TruncateStep(&step);
    EXPECT_EQ(step.generic().args_size(), args_kept ? 1 : 0) << status;
    EXPECT_TRUE(step.generic().result().has_step_render_info()) << status;
    EXPECT_EQ(step.generic().result().result(), "") << status;
  }

  // Without a typed step to rebuild, the text stays unless the step renders itself.
  for (bool rendered : {false, true}) {
    auto step = Parse<Step>(std::string(R"(type: NOCTRA_STEP_TYPE_GENERIC
        status: NOCTRA_STEP_STATUS_DONE generic { args { key: "k" value: "v" }
        result { result: "text" media { mime_type: "image/png" } )") +
                            (rendered ? R"(step_render_info { title: "T" })" : "") + "} }");
    TruncateStep(&step);
    EXPECT_EQ(step.generic().result().result(), rendered ? "" : "text");
    EXPECT_EQ(step.generic().result().media_size(), 0);
    EXPECT_FALSE(step.generic().result().has_payload());
  }
}

TEST(TrajectoryTruncatorTest, TruncatesACopyOfSharedSteps) {
  TrajectoryTruncator truncator;
  auto shared = std::make_shared<const Step>(
      Parse<Step>(R"(status: NOCTRA_STEP_STATUS_DONE view_file { content: "c" })"));
  StepPtr out = truncator.TruncateStep(shared);
  EXPECT_EQ(out->view_file().content(), "");
  EXPECT_EQ(shared->view_file().content(), "c");

  auto cleared = std::make_shared<const Step>(
      Parse<Step>(R"(status: NOCTRA_STEP_STATUS_CLEARED view_file { content: "c" })"));
  EXPECT_EQ(truncator.TruncateStep(cleared), cleared);
  EXPECT_EQ(truncator.TruncateStep(nullptr), nullptr);
}

TEST(TruncateGeneratorMetadataTest, KeepsOnlyTheModel) {
  struct Case {
    const char* name;
    std::string in, want;
  } cases[] = {
      {"chat model only", R"(execution_id: "e" chat_model { system_prompt: "p"
            model: MODEL_CHAT_20706 })",
       R"(execution_id: "e" planner_config { plan_model: MODEL_CHAT_20706 })"},
      {"neither", R"(execution_id: "e" chat_model { system_prompt: "p" })", R"(execution_id: "e")"},
      {"planner model wins", R"(chat_model { model: MODEL_CHAT_20706 }
            planner_config { model_name: "m" plan_model: MODEL_CHAT_23310 max_output_tokens: 5
            tool_config {} })",
       R"(planner_config { model_name: "m" plan_model: MODEL_CHAT_23310 })"},
      {"requested model", R"(chat_model { model: MODEL_CHAT_20706 }
            planner_config { requested_model { model: MODEL_CHAT_23310 } })",
       R"(planner_config { plan_model: MODEL_CHAT_23310 })"},
      {"alias falls back to chat model", R"(chat_model { model: MODEL_CHAT_20706 }
            planner_config { requested_model { alias: MODEL_ALIAS_INTERNAL_3 } })",
       R"(planner_config { plan_model: MODEL_CHAT_20706 })"},
      {"planner without any model", R"(planner_config { model_name: "m" max_output_tokens: 5 })",
       R"(planner_config { model_name: "m" })"},
      {"injected stays", R"(injected {})", R"(injected {})"},
  };
  for (const auto& c : cases) {
    auto gm = Parse<pb::NoctraStepGeneratorMetadata>(c.in);
    TruncateGeneratorMetadataInPlace(&gm);
    ExpectEq(gm, c.want, c.name);
  }
  TruncateGeneratorMetadataInPlace(nullptr);
}

TEST(TruncateUpdateTest, MainAndSubtrajectoryUpdates) {
  const std::string traj = R"(
      steps_update { indices: 0 indices: 1
        steps { status: NOCTRA_STEP_STATUS_DONE view_file { content: "c" } }
        steps { status: NOCTRA_STEP_STATUS_CLEARED view_file { content: "c" } } }
      generator_metadatas_update { generator_metadatas { chat_model { system_prompt: "p" } } }
      metadata { faskor_experiment_ids: 1 })";
  const std::string want = R"(
      steps_update { indices: 0 indices: 1
        steps { status: NOCTRA_STEP_STATUS_DONE view_file {} }
        steps { status: NOCTRA_STEP_STATUS_CLEARED view_file { content: "c" } } }
      generator_metadatas_update { generator_metadatas {} }
      metadata { faskor_experiment_ids: 1 })";
  auto update =
      Parse<vpb::AgentStateUpdate>("conversation_id: \"c\" main_trajectory_update {" + traj +
                                   "} subtrajectory_updates { key: \"s\" value {" + traj + "} }");
  TruncateUpdateInPlace(&update);
  ExpectEq(update, "conversation_id: \"c\" main_trajectory_update {" + want +
                       "} subtrajectory_updates { key: \"s\" value {" + want + "} }");

  // Absent parts are skipped without being created.
  vpb::AgentStateUpdate empty;
  TruncateUpdateInPlace(&empty);
  EXPECT_FALSE(empty.has_main_trajectory_update());
}

constexpr char kFullMetadata[] = R"(
  parent_conversation_id: "p"
  static_config {} executable_spec {} faskor_experiment_ids: 7
  agent_script { name: "reviewer" description: "d" hidden: true }
  subagent_spec { role: "r" initial_prompt: "do it" })";

TEST(SubagentConfigsTest, StrippedOnlyInACopy) {
  auto plain = std::make_shared<const vpb::AgentStateUpdate>(Parse<vpb::AgentStateUpdate>(
      R"(main_trajectory_update { metadata { faskor_experiment_ids: 7 } }
         subtrajectory_updates { key: "s" value { status: SORVANE_RUN_STATUS_IDLE } })"));
  EXPECT_EQ(WithoutSubagentConfigs(plain), plain);
  EXPECT_EQ(WithoutSubagentConfigs(nullptr), nullptr);

  const std::string text = std::string("main_trajectory_update { metadata {") + kFullMetadata +
                           "} } subtrajectory_updates { key: \"a\" value { metadata {" +
                           kFullMetadata + "} } } subtrajectory_updates { key: \"b\" value {} }";
  auto given = std::make_shared<const vpb::AgentStateUpdate>(Parse<vpb::AgentStateUpdate>(text));
  auto out = WithoutSubagentConfigs(given);
  ASSERT_NE(out, given);
  ExpectEq(*given, text);
  ExpectEq(*out, std::string("main_trajectory_update { metadata {") + kFullMetadata +
                     R"(} } subtrajectory_updates { key: "a" value { metadata {
                       parent_conversation_id: "p" agent_script { name: "reviewer" }
                       subagent_spec { role: "r" initial_prompt: "do it" } } } }
                     subtrajectory_updates { key: "b" value {} })");
}

TEST(DisplayMetadataTest, CopyWithoutConfigurationsOrPrompt) {
  EXPECT_EQ(DisplayMetadata(nullptr), nullptr);
  const auto md = Parse<pb::NoctraTrajectoryMetadata>(kFullMetadata);
  auto out = DisplayMetadata(&md);
  ExpectEq(*out, R"(parent_conversation_id: "p" agent_script { name: "reviewer" }
      subagent_spec { role: "r" })");
  ExpectEq(md, kFullMetadata);

  const auto bare = Parse<pb::NoctraTrajectoryMetadata>(R"(parent_conversation_id: "p")");
  ExpectEq(*DisplayMetadata(&bare), R"(parent_conversation_id: "p")");
}

}  // namespace
}  // namespace hov::truncator
