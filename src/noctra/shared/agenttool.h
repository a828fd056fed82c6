// Helpers shared by the engine for the generic "agent" tool and the metadata that subagent
// management leaves on its steps.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors/errors.h"

namespace hov::shared {

// Whether a call is the "agent" tool performing `action`: its arguments are a JSON object whose
// "action" member (key matched without regard to case, the last such key winning) is that text.
// Arguments that do not decode give false.
bool IsAgentToolAction(std::string_view tool_name, std::string_view args_json,
                       std::string_view action);

// What a manage-subagents call did, kept in its step's result metadata as JSON texts.
struct ManageSubagentsResultMetadata {
  std::optional<std::vector<std::string>> KilledConversationIDs;
  std::optional<std::map<std::string, int32_t>> subagent_step_indices;

  // "killed_conversation_ids" (a JSON array) when the list is present, even empty;
  // "subagent_step_indices" (a JSON object) when the map is present.
  Result<std::map<std::string, std::string>> ToMap() const;
};

}  // namespace hov::shared
