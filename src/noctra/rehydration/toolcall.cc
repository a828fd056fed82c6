// Typed steps from the arguments of built-in tool calls that failed or were canceled before their
// tool left a payload.
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "base/json/parse.h"
#include "noctra/rehydration/internal.h"
#include "noctra/shared/agenttool.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"

namespace hov::rehydration::internal {

namespace pb = ::brm::noctra_pb;
using ::pellix_coder::Step;

namespace {

// The tool's arguments read the way the tools declare them: keys matched to field names without
// regard to case, the last matching key winning; a value of the wrong type leaves its field at the
// zero value, and arguments that are not a JSON object leave every field there.
class Args {
 public:
  explicit Args(const std::string& text) {
    if (Result<Json> v = json::Parse(text); v.ok()) v_ = std::move(v).value();
  }

  std::string String(std::string_view field) const {
    const auto* v = Find(field, [](const Json& j) { return j.is_string(); });
    return v != nullptr ? v->get<std::string>() : std::string();
  }
  // Only a whole non-negative number in range fills an unsigned field (10.0 and
  // -1 do not).
  uint32_t Uint32(std::string_view field) const {
    const auto* v = Find(field, [](const Json& j) {
      return j.is_number_unsigned() && j.get<uint64_t>() <= UINT32_MAX;
    });
    return v != nullptr ? static_cast<uint32_t>(v->get<uint64_t>()) : 0;
  }
  bool Bool(std::string_view field) const {
    const auto* v = Find(field, [](const Json& j) { return j.is_boolean(); });
    return v != nullptr && v->get<bool>();
  }
  std::vector<std::string> Strings(std::string_view field) const {
    std::vector<std::string> out;
    const auto* v = Find(field, [](const Json& j) { return j.is_array(); });
    if (v == nullptr) return out;
    for (const auto& e : *v) out.push_back(e.is_string() ? e.get<std::string>() : std::string());
    return out;
  }

 private:
  using Json = json::Value;

  // The last member whose key names the field and whose value fits it; nulls and values of another
  // type leave what an earlier member gave.
  template <class Fits>
  const Json* Find(std::string_view field, Fits fits) const {
    if (!v_.is_object()) return nullptr;
    const Json* found = nullptr;
    for (const auto& [key, value] : v_.items()) {
      if (absl::EqualsIgnoreCase(absl::string_view(key.data(), key.size()),
                                 absl::string_view(field.data(), field.size())) &&
          fits(value)) {
        found = &value;
      }
    }
    return found;
  }

  Json v_;
};

std::string FirstNonEmpty(std::string a, std::string b) { return a.empty() ? b : a; }

uint32_t ToZeroIndexed(uint32_t line) { return line == 0 ? 0 : line - 1; }

StepRef ViewFileFromArgs(const Step& step, const Args& a) {
  std::string path = FirstNonEmpty(a.String("Path"), a.String("AbsolutePath"));
  auto out = RehydratedStep(step, pb::NOCTRA_STEP_TYPE_VIEW_FILE);
  auto* v = out->mutable_view_file();
  v->set_absolute_path_uri(PathToURI(path));
  v->set_start_line(ToZeroIndexed(a.Uint32("StartLine")));
  v->set_end_line(ToZeroIndexed(a.Uint32("EndLine")));
  v->set_is_skill_file(IsSkillFile(path));
  return out;
}

StepRef FileEditFromArgs(const Step& step, const Args& a) {
  std::string path = FirstNonEmpty(a.String("Path"), a.String("TargetFile"));
  auto out = RehydratedStep(step, pb::NOCTRA_STEP_TYPE_CODE_ACTION);
  auto* cmd = out->mutable_code_action()->mutable_action_spec()->mutable_command();
  cmd->set_is_edit(true);
  cmd->mutable_file()->set_absolute_uri(PathToURI(path));
  return out;
}

StepRef FileWriteFromArgs(const Step& step, const Args& a) {
  std::string path = FirstNonEmpty(a.String("Path"), a.String("TargetFile"));
  auto out = RehydratedStep(step, pb::NOCTRA_STEP_TYPE_CODE_ACTION);
  auto* create = out->mutable_code_action()->mutable_action_spec()->mutable_create_file();
  create->mutable_path()->set_absolute_uri(PathToURI(path));
  create->set_overwrite(a.Bool("Overwrite"));
  return out;
}

StepRef RunCommandFromArgs(const Step& step, const Args& a) {
  auto out = RehydratedStep(step, pb::NOCTRA_STEP_TYPE_RUN_COMMAND);
  auto* rc = out->mutable_run_command();
  std::string line = a.String("CommandLine");
  rc->set_command_line(line);
  rc->set_proposed_command_line(std::move(line));
  rc->set_cwd(a.String("Cwd"));
  rc->set_blocking(!step.has_task_details());
  rc->mutable_combined_output()->set_full(step.generic().result().result());
  return out;
}

StepRef SearchWebFromArgs(const Step& step, const Args& a) {
  auto out = RehydratedStep(step, pb::NOCTRA_STEP_TYPE_SEARCH_WEB);
  auto* s = out->mutable_search_web();
  s->set_query(a.String("Query"));
  s->set_domain(a.String("Domain"));
  s->set_search_type(pb::SEARCH_WEB_TYPE_WEB);
  return out;
}

StepRef GenerateImageFromArgs(const Step& step, const Args& a) {
  auto out = RehydratedStep(step, pb::NOCTRA_STEP_TYPE_GENERATE_IMAGE);
  auto* g = out->mutable_generate_image();
  g->set_prompt(a.String("Prompt"));
  g->set_image_name(a.String("ImageName"));
  g->set_aspect_ratio(a.String("AspectRatio"));
  for (auto& p : a.Strings("ImagePaths")) g->add_image_paths(std::move(p));
  return out;
}

StepRef InvokeSubagentFromArgs(const Step& step) {
  auto out = RehydratedStep(step, pb::NOCTRA_STEP_TYPE_INVOKE_SUBAGENT);
  out->mutable_invoke_subagent();
  return out;
}

}  // namespace

StepRef RehydrateToolCall(const Step& step, const brm::trevoxa_common_pb::ChatToolCall* call) {
  if (call == nullptr) return nullptr;
  const std::string& name = call->name();
  if (name == "invoke_subagent" ||
      shared::IsAgentToolAction(name, call->arguments_json(), "spawn")) {
    return InvokeSubagentFromArgs(step);
  }
  using Builder = StepRef (*)(const Step&, const Args&);
  Builder build = nullptr;
  if (name == "view_file" || name == "read_file") {
    build = ViewFileFromArgs;
  } else if (name == "edit_file" || name == "replace_file_content" ||
             name == "multi_replace_file_content") {
    build = FileEditFromArgs;
  } else if (name == "write_to_file" || name == "write_file") {
    build = FileWriteFromArgs;
  } else if (name == "run_command") {
    build = RunCommandFromArgs;
  } else if (name == "search_web") {
    build = SearchWebFromArgs;
  } else if (name == "generate_image") {
    build = GenerateImageFromArgs;
  } else {
    return nullptr;
  }
  return build(step, Args(call->arguments_json()));
}

}  // namespace hov::rehydration::internal
