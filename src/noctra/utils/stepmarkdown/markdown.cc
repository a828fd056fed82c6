#include "noctra/utils/stepmarkdown/markdown.h"

#include "base/strfmt/strfmt.h"
#include "fs/uri.h"
#include "noctra/core/tools_pb/tools.pb.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"
#include "re2/re2.h"

namespace hov::noctra::utils {

namespace pb = ::brm::noctra_pb;
namespace tools = ::brm::noctra::core::tools;
using ::pellix_coder::Step;

namespace {

constexpr std::string_view kMalformedURI = "[Malformed URI]";

// A model's reference to a code context item; its scheme prefix is dropped so the reference
// reads as a plain bracketed text in the export.
const RE2& CciReference() {
  static const RE2* re = new RE2(R"(\[cci:\d://)");
  return *re;
}

// A generic step that read a file records a packed ReadFile; one that edited a file records a
// packed FileEdit, or a whole native code-action step packed inside it.
bool PackedReadFilePath(const Step& step, std::string* path) {
  if (!step.has_generic() || !step.generic().result().has_payload()) return false;
  const auto& any = step.generic().result().payload();
  if (!any.Is<tools::ReadFile>()) return false;
  tools::ReadFile rf;
  if (!any.UnpackTo(&rf) || rf.path().empty()) return false;
  *path = rf.path();
  return true;
}

bool HasFileEdit(const Step& step) {
  if (step.has_code_action()) return true;
  if (!step.has_generic() || !step.generic().result().has_payload()) return false;
  const auto& any = step.generic().result().payload();
  if (any.Is<tools::FileEdit>()) {
    tools::FileEdit fe;
    return any.UnpackTo(&fe);
  }
  if (any.Is<Step>()) {
    Step nested;
    return any.UnpackTo(&nested) && nested.has_code_action();
  }
  return false;
}

std::string ReadURLText(const std::string& url) {
  auto u = fs::ParseURI(url);
  return u.ok() ? u->path : url;
}

}  // namespace

std::string UriToMarkdownLink(std::string_view uri) {
  auto u = fs::ParseURI(uri);
  if (!u.ok()) return std::string(kMalformedURI);
  std::string_view path = u->path;
  std::string_view last = path.substr(path.rfind('/') == std::string_view::npos
                                          ? 0
                                          : path.rfind('/') + 1);
  if (last.empty()) return std::string(kMalformedURI);
  return Sprintf("[%s](%s)", last, uri);
}

std::string StepToMarkdown(const Step* step) {
  if (step == nullptr || step->step_case() == Step::STEP_NOT_SET) return "";
  const Step& s = *step;
  switch (s.type()) {
    case pb::NOCTRA_STEP_TYPE_PLAN_INPUT:
      if (!s.has_plan_input() || !s.plan_input().has_plan_input()) return "";
      return Sprintf("*Goal: %s*", s.plan_input().plan_input().goal());
    case pb::NOCTRA_STEP_TYPE_GIT_COMMIT: {
      if (!s.has_git_commit()) return "";
      std::string_view hash = s.git_commit().commit_hash();
      return Sprintf("*Inspected commit `%s`: %s*", hash.substr(0, 7),
                     s.git_commit().commit_message());
    }
    case pb::NOCTRA_STEP_TYPE_GREP_SEARCH:
      return "*Grep searched codebase*";
    case pb::NOCTRA_STEP_TYPE_VIEW_FILE:
      if (!s.has_view_file()) return "";
      return Sprintf("*Viewed %s *", UriToMarkdownLink(s.view_file().absolute_path_uri()));
    case pb::NOCTRA_STEP_TYPE_LIST_DIRECTORY:
      if (!s.has_list_directory()) return "";
      return Sprintf("*Listed directory %s *",
                     UriToMarkdownLink(s.list_directory().directory_path_uri()));
    case pb::NOCTRA_STEP_TYPE_VIEW_CODE_ITEM:
      return "*Viewed code item*";
    case pb::NOCTRA_STEP_TYPE_USER_INPUT:
      if (!s.has_user_input()) return "";
      return Sprintf("### User Input\n\n%s", s.user_input().user_response());
    case pb::NOCTRA_STEP_TYPE_PLANNER_RESPONSE: {
      if (!s.has_planner_response()) return "";
      std::string text = s.planner_response().response();
      RE2::GlobalReplace(&text, CciReference(), "[");
      if (text.empty()) return "";
      return Sprintf("### Planner Response\n\n%s", text);
    }
    case pb::NOCTRA_STEP_TYPE_RUN_COMMAND:
      if (!s.has_run_command()) return "";
      return Sprintf("*%s the command `%s`*",
                     s.run_command().user_rejected() ? "User rejected" : "User accepted",
                     s.run_command().proposed_command_line());
    case pb::NOCTRA_STEP_TYPE_FIND:
      return "*Searched filesystem*";
    case pb::NOCTRA_STEP_TYPE_COMMAND_STATUS:
      return "*Checked command status*";
    case pb::NOCTRA_STEP_TYPE_READ_URL_CONTENT:
      if (!s.has_read_url_content()) return "";
      return Sprintf("*Read URL content from %s *", ReadURLText(s.read_url_content().url()));
    case pb::NOCTRA_STEP_TYPE_VIEW_CONTENT_CHUNK:
      return "*Viewed content chunk*";
    case pb::NOCTRA_STEP_TYPE_SEARCH_WEB:
      if (!s.has_search_web()) return "";
      return Sprintf("*Searched web for %s*", s.search_web().query());
    case pb::NOCTRA_STEP_TYPE_MCP_TOOL:
      return "*Running MCP tool*";
    case pb::NOCTRA_STEP_TYPE_LIST_RESOURCES:
      if (!s.has_list_resources()) return "";
      return Sprintf("*Listed resources from %s*", s.list_resources().server_name());
    case pb::NOCTRA_STEP_TYPE_READ_RESOURCE:
      if (!s.has_read_resource()) return "";
      return Sprintf("*Read resource from %s *", s.read_resource().uri());
    case pb::NOCTRA_STEP_TYPE_OPEN_BROWSER_URL:
      if (!s.has_open_browser_url()) return "";
      return Sprintf("*Opened the URL %s *", s.open_browser_url().url());
    case pb::NOCTRA_STEP_TYPE_TRAJECTORY_SEARCH:
      return "*Searched trajectory*";
    case pb::NOCTRA_STEP_TYPE_EXECUTE_BROWSER_JAVASCRIPT:
      return "*Executed JavaScript in the browser*";
    case pb::NOCTRA_STEP_TYPE_LIST_BROWSER_PAGES:
      return "*Listed browser pages*";
    case pb::NOCTRA_STEP_TYPE_CAPTURE_BROWSER_SCREENSHOT:
      return "*Took screenshot in the browser*";
    case pb::NOCTRA_STEP_TYPE_CLICK_BROWSER_PIXEL:
      return "*Clicked on pixel in the browser*";
    case pb::NOCTRA_STEP_TYPE_CAPTURE_BROWSER_CONSOLE_LOGS:
      return "*Took console logs from the browser*";
    case pb::NOCTRA_STEP_TYPE_READ_BROWSER_PAGE:
      return "*Read browser page in the browser*";
    case pb::NOCTRA_STEP_TYPE_BROWSER_GET_DOM:
      return "*Captured DOM tree in the browser*";
    case pb::NOCTRA_STEP_TYPE_GENERATE_IMAGE:
      return "*Generated image*";
    case pb::NOCTRA_STEP_TYPE_GENERIC: {
      std::string path;
      if (PackedReadFilePath(s, &path)) return Sprintf("*Viewed %s *", UriToMarkdownLink(path));
      if (HasFileEdit(s)) return "*Edited relevant file*";
      return "";
    }
    case pb::NOCTRA_STEP_TYPE_CODE_ACTION:
      return "*Edited relevant file*";
    default:
      // Kinds without a user-visible trace (checkpoints, errors, finishes, lint diffs, ...).
      return "";
  }
}

std::string StepsToMarkdown(std::span<const std::shared_ptr<const Step>> steps) {
  std::string out =
      "# Chat Conversation\n\nNote: _This is purely the output of the chat conversation and does "
      "not contain any raw data, codebase snippets, etc. used to generate the output._";
  for (const auto& step : steps) {
    std::string md = StepToMarkdown(step.get());
    if (md.empty()) continue;
    out += "\n\n";
    out += md;
  }
  return out;
}

}  // namespace hov::noctra::utils
