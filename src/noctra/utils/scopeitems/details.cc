#include "noctra/utils/scopeitems/details.h"

#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "base/strfmt/strfmt.h"
#include "fs/local/local.h"
#include "fs/path.h"
#include "fs/uri.h"
#include "noctra/utils/scopeitems/display.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"
#include "utils/errorreport/errorreport.h"
#include "utils/proto_utils/item_path.h"
#include "utils/truncate/truncate.h"

namespace hov::noctra::utils {

namespace pb = ::brm::trevoxa_common_pb;
namespace {

using ::hov::utils::Truncate;
using ::hov::utils::TruncationPriority;
using ::hov::utils::WithCutOnLineBoundary;
using ::hov::utils::WithTruncationPriority;

constexpr std::string_view kFence = "```";

// The end of text within the budget, cut on a line boundary, with a "<truncated N lines>" line.
std::string KeepEndLines(std::string_view text, int64_t max_bytes) {
  return Truncate(text, max_bytes, WithTruncationPriority(TruncationPriority::KeepEnd),
                  WithCutOnLineBoundary)
      .ToTruncatedLinesString();
}

std::string McpPromptMessageContent(const pb::McpPromptMessage& m) {
  switch (m.content_case()) {
    case pb::McpPromptMessage::kText:
      return m.text();
    case pb::McpPromptMessage::kMedia:
      return Sprintf("Media content: %s", m.media().uri());
    case pb::McpPromptMessage::kResource: {
      const auto& r = m.resource();
      if (r.has_text()) return Sprintf("Resource (%s):\n%s", r.uri(), r.text().text());
      if (r.has_media_content()) {
        return Sprintf("Resource (%s):\nMedia content: %s\n", r.uri(), r.media_content().uri());
      }
      return "";  // image data or no data: nothing the model can read here
    }
    case pb::McpPromptMessage::CONTENT_NOT_SET:
      break;
  }
  return "";
}

}  // namespace

Result<std::string> CciJsonFromCci(const pb::CodeContextItem* cci) {
  if (cci == nullptr) return New("cci is nil");
  const std::string file = proto_utils::GetAbsolutePathForDisplay(*cci);
  std::string node_path;
  for (const std::string& part : cci->node_lineage()) {
    node_path += part;
    node_path.push_back('.');
  }
  node_path += cci->node_name();
  // Field order and names are those of the code item's JSON identity: File (left out when
  // empty), then NodePath.
  std::string out = "{";
  if (!file.empty()) {
    out += "\"File\":";
    json::AppendQuoted(out, file);
    out.push_back(',');
  }
  out += "\"NodePath\":";
  json::AppendQuoted(out, node_path);
  out.push_back('}');
  return out;
}

Result<std::string> ConsoleLogDetailsFromScopeItem(const pb::ConsoleLogScopeItem* item) {
  if (item == nullptr || item->lines().empty()) return std::string();
  std::string text;
  for (int i = 0; i < item->lines_size(); ++i) {
    const pb::ConsoleLogLine& l = item->lines(i);
    if (i > 0) text.push_back('\n');
    if (!l.location().empty()) {
      text += Sprintf("[%s][%s] %s", l.type(), l.location(), l.output());
    } else {
      text += Sprintf("[%s] %s", l.type(), l.output());
    }
  }
  return KeepEndLines(text, kMaxBrowserContentBytes);
}

Result<std::string> DomElementDetailsFromScopeItem(const pb::DOMElementScopeItem* item) {
  if (item == nullptr) return New("DOMElementScopeItem is nil");
  std::string text;
  if (!item->react_component_name().empty()) {
    text = Sprintf("Part of React component <%s>", item->react_component_name());
    if (item->has_file_line_range()) {
      text += Sprintf(" defined at %s:%d", item->file_line_range().absolute_uri(),
                      item->file_line_range().start_line());
    }
    text += ":\n";
  }
  text += Truncate(item->outer_html(), kMaxDOMHTMLBytes).ToTruncatedBytesString();
  return text;
}

Result<std::string> RuleDetailsFromScopeItem(const pb::RuleScopeItem* item) {
  if (item == nullptr) return New("RuleScopeItem is nil");
  if (item->description().empty()) {
    // The rule is left out of the message; the caller's turn goes on.
    errorreport::ReportError(Errorf("Rule description is empty for rule at %s with name %s",
                                    item->rule_path(), item->rule_name()));
    return std::string();
  }
  return item->description();
}

Result<std::string> BrowserPageDetailsFromScopeItem(const pb::BrowserPageScopeItem* item) {
  if (item == nullptr) return New("BrowserPageScopeItem is nil");
  return KeepEndLines(Sprintf("URL: %s\nTitle: %s\nPage ID: %s\nContent Snippet:\n%s",
                              item->url(), item->title(), item->page_id(),
                              item->visible_text_content()),
                      kMaxBrowserContentBytes);
}

Result<std::string> BrowserTextDetailsFromScopeItem(const pb::BrowserTextScopeItem* item) {
  if (item == nullptr) return New("BrowserTextScopeItem is nil");
  return KeepEndLines(Sprintf("URL: %s\nPage ID: %s\nText Content:\n%s", item->url(),
                              item->page_id(), item->visible_text()),
                      kMaxBrowserContentBytes);
}

Result<std::string> BrowserCodeBlockDetailsFromScopeItem(
    const pb::BrowserCodeBlockScopeItem* item) {
  if (item == nullptr) return New("BrowserCodeBlockScopeItem is nil");
  std::string language = "Unknown";
  if (const auto* v = pb::Language_descriptor()->FindValueByNumber(item->language())) {
    language = v->name();
  }
  std::string text = Sprintf("URL: %s\nTitle: %s\nPage ID: %s\nLanguage: %s", item->url(),
                             item->title(), item->page_id(), language);
  if (item->has_context_text() && !item->context_text().empty()) {
    text += Sprintf("\nCode Context:\n%s", item->context_text());
  }
  const std::string snippet_head = Sprintf("\nCode Snippet:\n%s", kFence);
  text += Sprintf("%s\n%s\n%s", snippet_head, item->code_content(), kFence);
  std::string out = KeepEndLines(text, kMaxBrowserContentBytes);
  // A cut that kept the snippet's opening but lost its end would leave the fence open and the
  // rest of the user's message inside a code block.
  const std::string closing = Sprintf("\n%s", kFence);
  if (out.find(snippet_head) != std::string::npos && !out.ends_with(closing)) out += closing;
  return out;
}

Result<std::string> ConversationDetailsFromScopeItem(const pb::ConversationScopeItem* item) {
  if (item == nullptr) return New("ConversationScopeItem is nil");
  std::string text = Sprintf("Conversation ID: %s, Title: %s", item->id(), item->title());
  if (item->source().empty()) return text;
  Result<fs::Path> app_data = fs::local::NewFS()->AppDataDir();
  if (!app_data.ok()) return text;
  fs::Path base = *app_data;
  if (item->source() == "cli") base = base.Dir().Join("hovermantle-cli");
  const fs::Path logs = base.Join({"brain", item->id(), ".system_generated", "logs"});
  text += Sprintf(", Logs Path: %s", logs.DisplayString());
  return text;
}

Result<std::string> TerminalDetailsFromScopeItem(const pb::TerminalScopeItem* item) {
  if (item == nullptr) return New("TerminalScopeItem is nil");
  std::string text =
      Sprintf("Terminal Process ID: %s, Name: %s", item->process_id(), item->name());
  if (!item->last_command().empty()) {
    text += Sprintf(", Last Command: %s",
                    Truncate(item->last_command(), kMaxTerminalCommandBytes)
                        .ToTruncatedBytesString());
  }
  if (item->has_selectioncontent() && !item->selectioncontent().empty()) {
    text += Sprintf("\nTerminal buffer content:\n%s",
                    KeepEndLines(item->selectioncontent(), kMaxTerminalBufferBytes));
  }
  return text;
}

Result<std::string> McpPromptDetailsFromScopeItem(const pb::McpPromptScopeItem* item) {
  if (item == nullptr) return New("McpPromptScopeItem is nil");
  std::string text = Sprintf("Server: %s\nPrompt: %s", item->server_name(), item->name());
  if (!item->description().empty()) text += Sprintf("\nDescription: %s", item->description());
  text.push_back('\n');  // the empty line between the header and the messages
  for (const pb::McpPromptMessage& m : item->messages()) {
    text += Sprintf("\n%s: %s", m.role(), McpPromptMessageContent(m));
  }
  return text;
}

Result<std::string> LinkDetailsFromScopeItem(const pb::LinkScopeItem* item) {
  if (item == nullptr) return New("LinkScopeItem is nil");
  std::string text = Sprintf("URL: %s\nTitle: %s", item->url(), item->title());
  if (!item->provider().empty()) text += Sprintf("\nProvider: %s", item->provider());
  if (!item->description().empty()) text += Sprintf("\nDescription:\n%s", item->description());
  return Truncate(text, kMaxLinkBytes, WithCutOnLineBoundary).ToTruncatedLinesString();
}

std::string PluginDetailsFromScopeItem(const pb::PluginScopeItem& item) {
  return Sprintf(
      "Name: %s\nDisplay Name: %s\nPath: %s\nInspect this plugin for capabilities relevant to "
      "the request.",
      item.name(), item.display_name(), fs::Uri(item.path()).DisplayString());
}

Result<ScopeItemExtraDetails> ScopeItemToExtraDetails(const pb::ContextScopeItem& item) {
  using CSI = pb::ContextScopeItem;
  ScopeItemExtraDetails out;
  Result<std::string> details = std::string();
  switch (item.scope_item_case()) {
    case CSI::kTextBlock:
      out.Label = "Text Block";
      details = item.text_block().content();
      break;
    case CSI::kDomElement:
      out.Label = "DOM Element";
      details = DomElementDetailsFromScopeItem(&item.dom_element());
      break;
    case CSI::kCodeContext:
      out.Label = "Code Item";
      details = CciJsonFromCci(&item.code_context());
      break;
    case CSI::kCciWithSubrange:
      out.Label = "Code Item";
      details = CciJsonFromCci(item.cci_with_subrange().has_cci()
                                   ? &item.cci_with_subrange().cci()
                                   : nullptr);
      break;
    case CSI::kLink:
      out.Label = "Link";
      details = LinkDetailsFromScopeItem(&item.link());
      break;
    case CSI::kSlashCommand:
      out.Label = "Slash Command";
      details = item.slash_command().info().model_facing_text();
      break;
    case CSI::kMcpResource:
      out.Label = "MCP Resource";
      details = std::string("Read this resource's contents");
      break;
    case CSI::kKnowledge:
      out.Label = "Knowledge Base Item";
      details = Sprintf("Document ID: %v", item.knowledge().document_id());
      break;
    case CSI::kRule:
      out.Label = "Rule";
      details = RuleDetailsFromScopeItem(&item.rule());
      break;
    case CSI::kMcpPrompt:
      out.Label = "MCP Prompt";
      details = McpPromptDetailsFromScopeItem(&item.mcp_prompt());
      break;
    case CSI::kTerminal:
      out.Label = "Terminal";
      details = TerminalDetailsFromScopeItem(&item.terminal());
      break;
    case CSI::kPlugin:
      out.Label = "Plugin";
      details = PluginDetailsFromScopeItem(item.plugin());
      break;
    case CSI::kDynamicContext: {
      const auto& d = item.dynamic_context();
      out.Label = "Dynamic Context";
      details = Sprintf("Provider: %s, Label: %s, Value: %s, Uri: %s", d.provider_label(),
                        d.item_label(), d.item_value(), d.uri());
      break;
    }
    case CSI::kConsoleLog:
      out.Label = "Console Log";
      details = ConsoleLogDetailsFromScopeItem(&item.console_log());
      break;
    case CSI::kFile:
      out.Label = "File";
      details = proto_utils::GetAbsolutePathForDisplay(item.file());
      break;
    case CSI::kDirectory:
      out.Label = "Directory";
      details = proto_utils::GetAbsolutePathForDisplay(item.directory());
      break;
    case CSI::kConversation:
      out.Label = "Conversation";
      details = ConversationDetailsFromScopeItem(&item.conversation());
      break;
    case CSI::kRecipe:
      out.Label = "Workflow";
      details = Sprintf("<SKILL>The user mentioned the (%s) skill. Here are its contents:\n%s"
                        "</SKILL>",
                        item.recipe().title(), item.recipe().system_prompt());
      break;
    case CSI::kBrowserText:
      out.Label = "Browser Text";
      details = BrowserTextDetailsFromScopeItem(&item.browser_text());
      break;
    case CSI::kBrowserPage:
      out.Label = "Browser Page";
      details = BrowserPageDetailsFromScopeItem(&item.browser_page());
      break;
    case CSI::kBrowserCodeBlock:
      out.Label = "Browser Code Block";
      details = BrowserCodeBlockDetailsFromScopeItem(&item.browser_code_block());
      break;
    default:  // repository, repository_path, slack, github, jira, ... and none: no details
      break;
  }
  if (!details.ok()) return details.error();
  out.Details = std::move(details).value();
  return out;
}

Result<std::string> ScopeItemToMentionMetadataString(const pb::ContextScopeItem& item) {
  Result<ScopeItemExtraDetails> extra = ScopeItemToExtraDetails(item);
  if (!extra.ok()) return errors::WithStack(extra.error());
  if (extra->Details.empty()) return std::string();
  return Sprintf("%s is a [%s]:\n%s", ScopeItemToDisplayString(item, true), extra->Label,
                 extra->Details);
}

}  // namespace hov::noctra::utils
