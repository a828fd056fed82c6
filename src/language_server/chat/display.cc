#include "language_server/chat/display.h"

#include <string_view>
#include <vector>

#include "base/strfmt/strfmt.h"
#include "fs/uri.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"
#include "utils/errorreport/errorreport.h"
#include "utils/proto_utils/item_path.h"

namespace hov::chat {
namespace {

using brm::trevoxa_common_pb::ContextScopeItem;
using brm::trevoxa_common_pb::FileLineRange;
using brm::trevoxa_common_pb::PathScopeItem;

// "<path>:L<start>" or "<path>:L<start>-L<end>", lines shown 1-based.
std::string LineRangeIdentifier(const FileLineRange& r) {
  const std::string path = fs::Uri(r.absolute_uri()).DisplayString();
  const int64_t start = static_cast<int64_t>(r.start_line()) + 1;
  if (r.start_line() < r.end_line()) {
    return Sprintf("%s:L%d-L%d", path, start, static_cast<int64_t>(r.end_line()) + 1);
  }
  return Sprintf("%s:L%d", path, start);
}

// The longest workspace-relative path, else the absolute display.
std::string PathDisplay(const PathScopeItem& item) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const auto& legacy = item.workspace_relative_paths_migrate_me_to_workspace_uris();
#pragma GCC diagnostic pop
  bool any = false;
  std::string longest;
  for (const auto* map : {&legacy, &item.workspace_uris_to_relative_paths()}) {
    for (const auto& [unused, value] : *map) {
      Result<fs::RelativePath> rel = fs::NewRelativePath(value);
      if (!rel.ok()) {
        errorreport::ReportError(rel.error());
        return proto_utils::GetAbsolutePathForDisplay(item);
      }
      if (!any || rel->String().size() > longest.size()) longest = rel->String();
      any = true;
    }
  }
  if (any) return longest;
  return proto_utils::GetAbsolutePathForDisplay(item);
}

std::string JoinColon(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) {
    if (!out.empty()) out.push_back(':');
    out.append(p);
  }
  return out;
}

}  // namespace

std::string ScopeItemToDisplayString(const ContextScopeItem& item, bool wrap) {
  std::string_view wrapper = "@[%s]";
  std::string text;
  switch (item.scope_item_case()) {
    case ContextScopeItem::kFile:
      text = PathDisplay(item.file());
      break;
    case ContextScopeItem::kDirectory:
      text = PathDisplay(item.directory());
      break;
    case ContextScopeItem::kRepository:
      text = item.repository().repo_info().repo_name();
      break;
    case ContextScopeItem::kCodeContext:
      text = item.code_context().node_name();
      break;
    case ContextScopeItem::kCciWithSubrange:
      text = item.cci_with_subrange().cci().node_name();
      break;
    case ContextScopeItem::kRepositoryPath:
      text = Sprintf("%s:%s", item.repository_path().repo_info().repo_name(),
                     item.repository_path().relative_path());
      break;
    case ContextScopeItem::kSlack:
      text = Sprintf("%s:%s", item.slack().display_source(), item.slack().display_name());
      break;
    case ContextScopeItem::kGithub:
      text = Sprintf("%s:%s", item.github().display_source(), item.github().display_name());
      break;
    case ContextScopeItem::kJira:
      text = Sprintf("%s:%s", item.jira().display_source(), item.jira().display_name());
      break;
    case ContextScopeItem::kVelmarStowra:
      text = Sprintf("%s:%s", item.velmar_stowra().display_source(),
                     item.velmar_stowra().display_name());
      break;
    case ContextScopeItem::kKnowledge:
      text = Sprintf("knowledge:%s", item.knowledge().display_name());
      break;
    case ContextScopeItem::kFileLineRange:
      text = LineRangeIdentifier(item.file_line_range());
      break;
    case ContextScopeItem::kTextBlock: {
      const auto& b = item.text_block();
      if (!b.label().empty()) {
        text = b.label();
      } else if (b.has_file_line_range()) {
        text = LineRangeIdentifier(b.file_line_range());
      }
      break;
    }
    case ContextScopeItem::kConsoleLog:
      text = Sprintf("console-log:%s", item.console_log().server_address());
      break;
    case ContextScopeItem::kDomElement: {
      const auto& d = item.dom_element();
      text = JoinColon({"dom-element", d.tag_name()});
      if (!d.id().empty()) text = JoinColon({text, d.id()});
      if (!d.react_component_name().empty()) text = JoinColon({text, d.react_component_name()});
      break;
    }
    case ContextScopeItem::kRecipe:
      wrapper = "/%s";
      text = item.recipe().title();
      break;
    case ContextScopeItem::kRule:
      text = item.rule().rule_path();
      break;
    case ContextScopeItem::kMcpResource:
      text = Sprintf("ServerName: %s, Uri: %s", item.mcp_resource().server_name(),
                     item.mcp_resource().uri());
      break;
    case ContextScopeItem::kMcpPrompt:
      wrapper = "/%s";
      text = Sprintf("mcp:%s:%s", item.mcp_prompt().server_name(), item.mcp_prompt().name());
      break;
    case ContextScopeItem::kSlashCommand:
      wrapper = "/%s";
      text = item.slash_command().info().name();
      break;
    case ContextScopeItem::kConversation:
      text = Sprintf("conversation:\"%s\"", item.conversation().title());
      break;
    case ContextScopeItem::kUserActivity:
      text = Sprintf("user-activity:%s(trajectory_id:%s)", item.user_activity().branch(),
                     item.user_activity().id());
      break;
    case ContextScopeItem::kTerminal:
      text = Sprintf("TerminalName: %s, ProcessId: %s", item.terminal().name(),
                     item.terminal().process_id());
      break;
    case ContextScopeItem::kDynamicContext:
      wrapper = "@%s";
      text = Sprintf("[%s](%s)", item.dynamic_context().item_label(),
                     item.dynamic_context().uri());
      break;
    case ContextScopeItem::kLink: {
      const auto& l = item.link();
      if (!l.display_label().empty() && !l.title().empty()) {
        text = Sprintf("%s:%s", l.display_label(), l.title());
      } else if (!l.display_label().empty()) {
        text = l.display_label();
      } else if (!l.title().empty()) {
        text = l.title();
      } else {
        text = l.url();
      }
      break;
    }
    case ContextScopeItem::kPlugin:
      text = Sprintf("plugin:%s", item.plugin().name());
      break;
    case ContextScopeItem::kBrowserPage:
    case ContextScopeItem::kBrowserCodeBlock:
    case ContextScopeItem::kBrowserText:
    case ContextScopeItem::SCOPE_ITEM_NOT_SET:
      break;
  }
  if (!wrap || text.empty()) return text;
  // The wrapper is one of three fixed shapes around a single "%s".
  const size_t at = wrapper.find("%s");
  std::string out(wrapper.substr(0, at));
  out += text;
  out.append(wrapper.substr(at + 2));
  return out;
}

}  // namespace hov::chat
