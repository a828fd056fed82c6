#include "noctra/shared/agenttool.h"

#include "absl/strings/match.h"
#include "base/json/json.h"
#include "base/json/parse.h"
#include "nlohmann/json.hpp"

namespace hov::shared {

bool IsAgentToolAction(std::string_view tool_name, std::string_view args_json,
                       std::string_view action) {
  if (tool_name != "agent") return false;
  Result<json::Value> args = json::Parse(args_json);
  if (!args.ok() || !args->is_object()) return false;
  std::string got;
  for (const auto& [key, value] : args->items()) {
    if (!absl::EqualsIgnoreCase(key, "action") || value.is_null()) continue;
    if (!value.is_string()) return false;
    got = value.get<std::string>();
  }
  return got == action;
}

Result<std::map<std::string, std::string>> ManageSubagentsResultMetadata::ToMap() const {
  std::map<std::string, std::string> m;
  if (KilledConversationIDs.has_value()) {
    nlohmann::json ids = nlohmann::json::array();
    for (const auto& id : *KilledConversationIDs) ids.push_back(id);
    m["killed_conversation_ids"] = json::Encode(ids);
  }
  if (subagent_step_indices.has_value()) {
    nlohmann::json idx = nlohmann::json::object();
    for (const auto& [id, step] : *subagent_step_indices) idx[id] = step;
    m["subagent_step_indices"] = json::Encode(idx);
  }
  return m;
}

}  // namespace hov::shared
