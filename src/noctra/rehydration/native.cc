// The native-payload rules: one per tool payload type, tried in a fixed order.
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/json/json.h"
#include "base/strconv/strconv.h"
#include "nlohmann/json.hpp"
#include "noctra/core/tools_pb/tools.pb.h"
#include "noctra/rehydration/internal.h"
#include "noctra/shared/agenttool.h"

namespace hov::rehydration::internal {

namespace pb = ::brm::noctra_pb;
namespace tools = ::brm::noctra::core::tools;
using ::pellix_coder::Step;

namespace {

using MetadataEntries = std::vector<std::pair<std::string, std::string>>;

// A copy of the still-generic step whose result metadata gains every non-empty entry.
StepRef RehydratedGenericWithMetadata(const Step& step, const MetadataEntries& entries) {
  auto out = std::make_shared<Step>(step);
  if (!out->generic().has_result()) return out;
  auto* md = out->mutable_generic()->mutable_result()->mutable_metadata();
  for (const auto& [k, v] : entries) {
    if (!v.empty()) (*md)[k] = v;
  }
  return out;
}

const brm::trevoxa_common_pb::Media* FirstMedia(const pb::GenericStepResult& result) {
  return result.media_size() > 0 ? &result.media(0) : nullptr;
}

std::string JoinComma(const google::protobuf::RepeatedPtrField<std::string>& v) {
  std::string out;
  for (int i = 0; i < v.size(); ++i) {
    if (i > 0) out += ',';
    out += v[i];
  }
  return out;
}

StepRef ViewFile(const Step& step, const pb::NoctraStepGeneric& generic, const tools::ReadFile& p) {
  auto out = RehydratedStep(step, pb::NOCTRA_STEP_TYPE_VIEW_FILE);
  auto* v = out->mutable_view_file();
  v->set_absolute_path_uri(PathToURI(p.path()));
  v->set_start_line(p.start_line() >= 1 ? p.start_line() - 1 : 0);
  if (p.end_line() >= 1) {
    v->set_end_line(p.end_line() - 1);
  } else if (p.file_num_lines() != 0) {
    v->set_end_line(p.file_num_lines() - 1);
  }
  const std::string& content = generic.result().result();
  v->set_content(content);
  v->set_num_lines(p.file_num_lines());
  v->set_num_bytes(p.file_num_bytes());
  v->set_line_range_bytes(p.line_range_bytes());
  v->set_is_skill_file(IsSkillFile(p.path()));
  if (auto md = SkillMetadataFromReadFile(p, content))
    *v->mutable_skill_metadata() = std::move(*md);
  if (const auto* m = FirstMedia(generic.result())) *v->mutable_media_data() = *m;
  return out;
}

StepRef CodeAction(const Step& step, const tools::FileEdit& p) {
  auto out = RehydratedStep(step, pb::NOCTRA_STEP_TYPE_CODE_ACTION);
  auto* ca = out->mutable_code_action();
  std::string uri = PathToURI(p.path());
  if (p.kind() == tools::FileEdit::EDIT) {
    auto* cmd = ca->mutable_action_spec()->mutable_command();
    cmd->set_is_edit(true);
    cmd->mutable_file()->set_absolute_uri(uri);
  } else {
    auto* create = ca->mutable_action_spec()->mutable_create_file();
    create->mutable_path()->set_absolute_uri(uri);
    create->set_overwrite(p.kind() == tools::FileEdit::OVERWRITE);
  }
  auto* edit = ca->mutable_action_result()->mutable_edit();
  edit->set_absolute_uri(std::move(uri));
  if (p.has_diff()) *edit->mutable_diff() = p.diff();
  edit->set_create_file(p.kind() == tools::FileEdit::CREATE);
  if (p.has_diff_stats()) *ca->mutable_diff_stats() = p.diff_stats();
  if (p.has_artifact_metadata()) *ca->mutable_artifact_metadata() = p.artifact_metadata();
  ca->set_is_artifact_file(p.is_artifact_file());
  ca->set_acknowledgement_type(p.acknowledgement_type());
  return out;
}

StepRef GenerateImage(const Step& step, const pb::NoctraStepGeneric& generic,
                      const tools::GenerateImage& p) {
  auto out = RehydratedStep(step, pb::NOCTRA_STEP_TYPE_GENERATE_IMAGE);
  auto* g = out->mutable_generate_image();
  g->set_prompt(p.prompt());
  *g->mutable_image_paths() = p.image_paths();
  g->set_aspect_ratio(p.aspect_ratio());
  g->set_model_name(p.model_name());
  g->set_image_name(p.image_name());
  if (const auto* m = FirstMedia(generic.result())) *g->mutable_generated_media() = *m;
  return out;
}

StepRef SearchWeb(const Step& step, const tools::SearchWeb& p) {
  auto out = RehydratedStep(step, pb::NOCTRA_STEP_TYPE_SEARCH_WEB);
  auto* s = out->mutable_search_web();
  s->set_query(p.query());
  s->set_domain(p.domain());
  *s->mutable_web_documents() = p.web_documents();
  s->set_summary(p.summary());
  if (p.has_third_party_config()) *s->mutable_third_party_config() = p.third_party_config();
  s->set_search_type(pb::SEARCH_WEB_TYPE_WEB);
  return out;
}

StepRef RunCommand(const Step& step, const pb::NoctraStepGeneric& generic,
                   const tools::RunCommand& p) {
  auto out = RehydratedStep(step, pb::NOCTRA_STEP_TYPE_RUN_COMMAND);
  auto* rc = out->mutable_run_command();
  rc->set_command_line(p.command_line());
  rc->set_proposed_command_line(p.command_line());
  rc->set_cwd(p.cwd());
  rc->set_wait_ms_before_async(DeclaredWaitMsBeforeAsync(generic));
  rc->set_blocking(!step.has_task_details());
  if (!p.exit_code_unknown()) rc->set_exit_code(p.exit_code());
  rc->set_timed_out(p.timed_out());
  rc->mutable_combined_output()->set_full(generic.result().result());
  rc->set_shell_name(p.shell_name());
  rc->set_is_trusted_cli(p.is_trusted_cli());
  rc->set_ran_in_sandbox(p.sandbox_details().ran_in_sandbox());
  rc->set_sandbox_errors(p.sandbox_details().sandbox_errors());
  return out;
}

StepRef ManageSubagents(const Step& step, const tools::ManageSubagents& p) {
  MetadataEntries entries = {{"action", p.action()},
                             {"conversation_ids", JoinComma(p.conversation_ids())}};
  shared::ManageSubagentsResultMetadata rm;
  if ((p.action() == "kill" || p.action() == "kill_all") && p.conversation_ids_size() > 0) {
    rm.KilledConversationIDs.emplace(p.conversation_ids().begin(), p.conversation_ids().end());
  }
  std::map<std::string, int32_t> indices;
  for (const auto& s : p.subagents()) {
    if (s.has_step_index()) indices[s.conversation_id()] = s.step_index();
  }
  if (!indices.empty()) rm.subagent_step_indices = std::move(indices);
  if (auto m = rm.ToMap(); m.ok()) {
    for (auto& [k, v] : *m) entries.emplace_back(k, std::move(v));
  }
  return RehydratedGenericWithMetadata(step, entries);
}

// The agent definition the define-subagent tool was called with, kept as one JSON argument so
// readers need not know the tool's argument names.
void AddDefinitionArgument(Step& step) {
  if (!step.has_generic()) return;
  auto* args = step.mutable_generic()->mutable_args();
  auto def = args->find("definition");
  if (def != args->end() && !def->second.empty()) return;
  auto arg = [&](const char* key) -> std::string {
    auto it = args->find(key);
    return it == args->end() ? std::string() : it->second;
  };
  std::string name = arg("Name");
  if (name.empty()) return;
  nlohmann::json d = {
      {"name", name},
      {"description", arg("Description")},
      {"system_prompt", arg("SystemPrompt")},
      {"enable_write_tools", arg("EnableWriteTools") == "true"},
      {"enable_subagent_tools", arg("EnableSubagentTools") == "true"},
      {"enable_mcp_tools", arg("EnableMCPTools") == "true"},
  };
  (*args)["definition"] = json::Encode(d);
}

StepRef DefineSubagent(const Step& step, const tools::DefineSubagent& p) {
  auto out = RehydratedGenericWithMetadata(step, {{"name", p.name()},
                                                  {"tool_names", JoinComma(p.tool_names())},
                                                  {"agent_path", p.agent_path()}});
  AddDefinitionArgument(*out);
  return out;
}

StepRef Finish(const Step& step, const tools::Finish& p) {
  auto out = RehydratedStep(step, pb::NOCTRA_STEP_TYPE_FINISH);
  auto* f = out->mutable_finish();
  f->set_output_string(p.arguments_json());
  if (p.has_result_schema() && !p.arguments_json().empty()) {
    (*f->mutable_output())["arguments_json"] = p.arguments_json();
  }
  return out;
}

}  // namespace

StepRef RehydratedStep(const Step& step, pb::NoctraStepType type) {
  auto out = std::make_shared<Step>(step);
  out->clear_step();
  out->set_type(type);
  return out;
}

StepRef RehydrateNativePayload(const Step& step, const pb::NoctraStepGeneric& generic,
                               const google::protobuf::Any& payload) {
  if (tools::ReadFile p; UnpackPayload(payload, &p)) return ViewFile(step, generic, p);
  if (tools::FileEdit p; UnpackPayload(payload, &p)) return CodeAction(step, p);
  if (tools::GenerateImage p; UnpackPayload(payload, &p)) return GenerateImage(step, generic, p);
  if (tools::SearchWeb p; UnpackPayload(payload, &p)) return SearchWeb(step, p);
  if (pb::NoctraStepSearchWeb p; UnpackPayload(payload, &p)) {
    auto out = RehydratedStep(step, pb::NOCTRA_STEP_TYPE_SEARCH_WEB);
    *out->mutable_search_web() = std::move(p);
    return out;
  }
  if (tools::OssorySearch p; UnpackPayload(payload, &p)) {
    auto out = RehydratedStep(step, pb::NOCTRA_STEP_TYPE_INTERNAL_SEARCH);
    out->mutable_internal_search()->set_query(p.query());
    *out->mutable_internal_search()->mutable_results() = p.results();
    return out;
  }
  if (pb::NoctraStepViewFile p; UnpackPayload(payload, &p)) {
    auto out = RehydratedStep(step, pb::NOCTRA_STEP_TYPE_VIEW_FILE);
    *out->mutable_view_file() = std::move(p);
    return out;
  }
  if (tools::InvokeSubagent p; UnpackPayload(payload, &p)) {
    auto out = RehydratedStep(step, pb::NOCTRA_STEP_TYPE_INVOKE_SUBAGENT);
    *out->mutable_invoke_subagent()->mutable_subagents() = p.subagents();
    *out->mutable_invoke_subagent()->mutable_results() = p.results();
    return out;
  }
  if (tools::RunCommand p; UnpackPayload(payload, &p)) return RunCommand(step, generic, p);
  if (tools::AskQuestion p; UnpackPayload(payload, &p)) {
    auto out = RehydratedStep(step, pb::NOCTRA_STEP_TYPE_ASK_QUESTION);
    *out->mutable_ask_question()->mutable_questions() = p.questions();
    return out;
  }
  if (tools::ManageTask p; UnpackPayload(payload, &p)) {
    MetadataEntries entries = {
        {"action", p.action()}, {"task_ids", JoinComma(p.task_ids())}, {"input", p.input()}};
    if (p.task_ids_size() > 0) entries.emplace_back("task_id", p.task_ids(0));
    return RehydratedGenericWithMetadata(step, entries);
  }
  if (tools::ManageSubagents p; UnpackPayload(payload, &p)) return ManageSubagents(step, p);
  if (tools::SendMessage p; UnpackPayload(payload, &p)) {
    return RehydratedGenericWithMetadata(
        step, {{"recipient", p.recipient()}, {"recipient_name", p.recipient_name()}});
  }
  if (tools::DefineSubagent p; UnpackPayload(payload, &p)) return DefineSubagent(step, p);
  if (tools::Schedule p; UnpackPayload(payload, &p)) {
    return RehydratedGenericWithMetadata(
        step, {{"mode", p.mode()},
               {"outcome", p.outcome()},
               {"cancelled_by", p.cancelled_by()},
               {"iterations", p.iterations() > 0 ? std::to_string(p.iterations()) : ""}});
  }
  if (tools::Finish p; UnpackPayload(payload, &p)) return Finish(step, p);
  if (tools::ListResources p; UnpackPayload(payload, &p)) {
    auto out = RehydratedStep(step, pb::NOCTRA_STEP_TYPE_LIST_RESOURCES);
    out->mutable_list_resources()->set_server_name(p.server_name());
    *out->mutable_list_resources()->mutable_resources() = p.resources();
    return out;
  }
  if (tools::ReadResource p; UnpackPayload(payload, &p)) {
    auto out = RehydratedStep(step, pb::NOCTRA_STEP_TYPE_READ_RESOURCE);
    out->mutable_read_resource()->set_server_name(p.server_name());
    out->mutable_read_resource()->set_uri(p.uri());
    *out->mutable_read_resource()->mutable_contents() = p.contents();
    return out;
  }
  return nullptr;
}

uint64_t DeclaredWaitMsBeforeAsync(const pb::NoctraStepGeneric& generic) {
  auto it = generic.args().find("WaitMsBeforeAsync");
  std::string_view s = it == generic.args().end() ? std::string_view() : it->second;
  if (Result<uint64_t> n = strconv::ParseUint(s, 10, 64); n.ok()) return *n;
  // Fall back to a decimal number with a fraction, which is cut off.
  Result<double> parsed = strconv::ParseFloat(s, 64);
  if (!parsed.ok() || !std::isfinite(*parsed) || !(*parsed > 0)) return 0;
  const double d = *parsed;
  if (d >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(d);
}

std::string PathToURI(std::string_view path) {
  if (path.empty()) return "";
  if (path.substr(0, 7) == "file://") return std::string(path);
  std::string p(path);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  if (p.rfind("//", 0) == 0) return "file:" + p;
  bool letter = (p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z');
  if (p.size() >= 2 && p[1] == ':' && letter) return "file:///" + p;
  if (p[0] == '/') return "file://" + p;
  return "file:///" + p;
}

bool IsSkillFile(std::string_view path) {
  std::string p(path);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  constexpr std::string_view kSuffix = "/SKILL.md";
  return p == "SKILL.md" || (p.size() >= kSuffix.size() &&
                             p.compare(p.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0);
}

}  // namespace hov::rehydration::internal
