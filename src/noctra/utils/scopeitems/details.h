// The text the model reads for a context item the user mentioned: a header line naming the item
// and its kind, then the item's details, each kind with its own format and byte budget.
#pragma once

#include <string>

#include "base/errors/errors.h"

namespace brm::trevoxa_common_pb {
class BrowserCodeBlockScopeItem;
class BrowserPageScopeItem;
class BrowserTextScopeItem;
class CodeContextItem;
class ConsoleLogScopeItem;
class ContextScopeItem;
class ConversationScopeItem;
class DOMElementScopeItem;
class LinkScopeItem;
class McpPromptScopeItem;
class PluginScopeItem;
class RuleScopeItem;
class TerminalScopeItem;
}  // namespace brm::trevoxa_common_pb

namespace hov::noctra::utils {

// Byte budgets of the details (the truncation marker line comes on top).
inline constexpr int64_t kMaxBrowserContentBytes = 4000;  // pages, texts, code blocks, consoles
inline constexpr int64_t kMaxDOMHTMLBytes = 2000;
inline constexpr int64_t kMaxTerminalCommandBytes = 256;
inline constexpr int64_t kMaxTerminalBufferBytes = 8192;
inline constexpr int64_t kMaxLinkBytes = 32768;

// "<mention> is a [<label>]:\n<details>", or "" when the kind has no details. Errors carry a
// stack layer.
Result<std::string> ScopeItemToMentionMetadataString(
    const brm::trevoxa_common_pb::ContextScopeItem& item);

struct ScopeItemExtraDetails {
  std::string Label;
  std::string Details;
};

Result<ScopeItemExtraDetails> ScopeItemToExtraDetails(
    const brm::trevoxa_common_pb::ContextScopeItem& item);

// Per-kind details. A null item fails with "<Type> is nil" (the code item with "cci is nil").
Result<std::string> CciJsonFromCci(const brm::trevoxa_common_pb::CodeContextItem* cci);
Result<std::string> ConsoleLogDetailsFromScopeItem(
    const brm::trevoxa_common_pb::ConsoleLogScopeItem* item);
Result<std::string> DomElementDetailsFromScopeItem(
    const brm::trevoxa_common_pb::DOMElementScopeItem* item);
// An empty description is reported and gives "" without an error.
Result<std::string> RuleDetailsFromScopeItem(const brm::trevoxa_common_pb::RuleScopeItem* item);
Result<std::string> BrowserPageDetailsFromScopeItem(
    const brm::trevoxa_common_pb::BrowserPageScopeItem* item);
Result<std::string> BrowserCodeBlockDetailsFromScopeItem(
    const brm::trevoxa_common_pb::BrowserCodeBlockScopeItem* item);
Result<std::string> BrowserTextDetailsFromScopeItem(
    const brm::trevoxa_common_pb::BrowserTextScopeItem* item);
Result<std::string> ConversationDetailsFromScopeItem(
    const brm::trevoxa_common_pb::ConversationScopeItem* item);
Result<std::string> TerminalDetailsFromScopeItem(
    const brm::trevoxa_common_pb::TerminalScopeItem* item);
Result<std::string> McpPromptDetailsFromScopeItem(
    const brm::trevoxa_common_pb::McpPromptScopeItem* item);
Result<std::string> LinkDetailsFromScopeItem(const brm::trevoxa_common_pb::LinkScopeItem* item);
std::string PluginDetailsFromScopeItem(const brm::trevoxa_common_pb::PluginScopeItem& item);

}  // namespace hov::noctra::utils
