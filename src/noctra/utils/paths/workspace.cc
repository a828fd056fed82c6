#include "noctra/utils/paths/workspace.h"

#include <algorithm>

#include "absl/strings/str_join.h"
#include "base/log/log.h"
#include "base/strfmt/strfmt.h"

namespace hov::noctra::utils {
namespace {

// The info of the first entry with this URI text; a zero info when none matches.
workspace_manager::WorkspaceInfo InfoOf(WorkspaceList list, const fs::Uri& uri) {
  for (const auto& e : list) {
    if (e.URI.String() == uri.String()) return e.Info;
  }
  return {};
}

std::string WorkingDirOf(WorkspaceList list, const fs::Uri& uri, const fs::FileSystemPtr& fs) {
  return WorkingDirPath(uri, fs, InfoOf(list, uri));
}

}  // namespace

Result<fs::Path> SorvaneProjectDir(const fs::FileSystemPtr& fs) {
  if (fs == nullptr) return New("nil fileSystem");
  HOV_ASSIGN_OR_RETURN(fs::Path app, fs->AppDataDir());
  return app.Join("scratch");
}

Result<fs::Path> MakeAndGetSorvaneProjectDir(const Context& ctx, const fs::FileSystemPtr& fs) {
  HOV_ASSIGN_OR_RETURN(fs::Path dir, SorvaneProjectDir(fs));
  Result<fs::FileInfo> info = dir.Stat(ctx);
  if (!info.ok()) {
    log::V(2).InfoContextf(ctx, "directory does not exist");
    if (Error err = dir.MkdirAll(ctx, 0755)) return errors::WithStack(err);
    return dir;
  }
  if (!info->IsDir()) return Errorf("%s is not a directory", dir.DisplayString());
  return dir;
}

std::vector<fs::Uri> SortedWorkspaceURIs(WorkspaceList list) {
  std::vector<fs::Uri> uris;
  uris.reserve(list.size());
  for (const auto& e : list) uris.push_back(e.URI);
  std::stable_sort(uris.begin(), uris.end(), [](const fs::Uri& a, const fs::Uri& b) {
    return a.String() < b.String();
  });
  return uris;
}

std::optional<std::string> SelectPrimaryWorkspaceURI(WorkspaceList list,
                                                     const fs::FileSystemPtr& /*fs*/) {
  if (list.empty()) return std::nullopt;
  const fs::Uri* best = &list.front().URI;
  for (const auto& e : list) {
    if (e.URI.String() < best->String()) best = &e.URI;
  }
  return best->String();
}

fs::Path WorkspacePath(const fs::Uri& uri, const fs::FileSystemPtr& fs,
                       const workspace_manager::WorkspaceInfo& info) {
  if (info.WorkspaceFolder.IsZero() && fs != nullptr) return fs::PathFromURIAndFS(uri, fs);
  return info.WorkspaceFolder;
}

std::string WorkingDirPath(const fs::Uri& uri, const fs::FileSystemPtr& fs,
                           const workspace_manager::WorkspaceInfo& info) {
  fs::Path p = WorkspacePath(uri, fs, info);
  if (p.IsZero()) return "";
  return p.DisplayString();
}

std::string PrimaryWorkspacePath(WorkspaceList list, const fs::FileSystemPtr& fs) {
  std::optional<std::string> primary = SelectPrimaryWorkspaceURI(list, fs);
  if (!primary) return "";
  return WorkingDirOf(list, fs::Uri(*primary), fs);
}

std::vector<std::string> WorkspacePaths(WorkspaceList list, const fs::FileSystemPtr& fs) {
  std::vector<std::string> out;
  std::optional<std::string> primary = SelectPrimaryWorkspaceURI(list, fs);
  if (!primary) return out;
  if (std::string p = WorkingDirOf(list, fs::Uri(*primary), fs); !p.empty()) {
    out.push_back(std::move(p));
  }
  for (const fs::Uri& uri : SortedWorkspaceURIs(list)) {
    if (uri.String() == *primary) continue;
    if (std::string p = WorkingDirOf(list, uri, fs); !p.empty()) out.push_back(std::move(p));
  }
  return out;
}

std::vector<std::string> WorkspacePathsFromInfos(WorkspaceList list,
                                                 const fs::FileSystemPtr& fs) {
  std::vector<std::string> out;
  for (const fs::Uri& uri : SortedWorkspaceURIs(list)) {
    fs::Path p = WorkspacePath(uri, fs, InfoOf(list, uri));
    Result<std::string> local = p.LocalPath();
    if (!local.ok() || local->empty()) continue;
    out.push_back(*std::move(local));
  }
  return out;
}

Result<std::string> BuildWorkspacePrompt(const Context& ctx, WorkspaceList list,
                                         std::string_view override_dir,
                                         const fs::FileSystemPtr& fs) {
  if (list.empty()) {
    Result<fs::Path> dir = MakeAndGetSorvaneProjectDir(ctx, fs);
    if (!dir.ok()) return errors::WithStack(dir.error());
    return Sprintf(
        "The user does not have any active workspace. If the user's request involves creating "
        "a new project, you should create a reasonable subdirectory inside the default project "
        "directory at %v. If you do this, you should also recommend the user to set that "
        "subdirectory as the active workspace.",
        dir->DisplayString());
  }
  std::vector<std::string> lines;
  lines.reserve(list.size() + 2);
  lines.emplace_back("Active Workspaces:");
  if (!override_dir.empty()) {
    lines.push_back(Sprintf("- %s", override_dir));
  } else {
    for (const fs::Uri& uri : SortedWorkspaceURIs(list)) {
      lines.push_back(Sprintf("- %s", WorkingDirOf(list, uri, fs)));
    }
  }
  if (std::string primary = PrimaryWorkspacePath(list, fs); !primary.empty()) {
    lines.push_back(Sprintf("Command Working Directory: %s", primary));
  }
  return absl::StrJoin(lines, "\n");
}

std::pair<std::string, bool> ResolveHumanLDAP(std::string_view account) {
  constexpr std::string_view kPrefix = "corpagent-";
  if (!account.starts_with(kPrefix)) return {"", false};
  // "corpagent-<second>[-<rest>]": the rest when present, else the second part.
  std::string_view tail = account.substr(kPrefix.size());
  size_t dash = tail.find('-');
  if (dash == std::string_view::npos) return {std::string(tail), true};
  return {std::string(tail.substr(dash + 1)), true};
}

}  // namespace hov::noctra::utils
