// The short mention text a chat shows for a context scope item ("@[src/a.go]", "/workflow").
#pragma once

#include <string>

namespace brm::trevoxa_common_pb {
class ContextScopeItem;
}

namespace hov::chat {

// The item's mention text. With wrap set and a non-empty name, the name goes into "/%s" for
// workflow, MCP-prompt and slash-command items, "@%s" for dynamic context items and "@[%s]" for
// the rest. Empty for items that have no name (browser items, an item with no kind set).
std::string ScopeItemToDisplayString(const brm::trevoxa_common_pb::ContextScopeItem& item,
                                     bool wrap);

}  // namespace hov::chat
