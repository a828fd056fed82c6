// Workspace helpers over the workspace manager's list: the fixed order of workspaces (byte order
// of their URI texts), the primary workspace and its working directory, display and local
// paths, the "Active Workspaces" block of the system prompt and the default project directory
// used when the user has no workspace.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "fs/filesystem.h"
#include "fs/path.h"
#include "fs/uri.h"
#include "fs/workspace_manager/workspace_info.h"

namespace hov::noctra::utils {

using WorkspaceList = std::span<const workspace_manager::WorkspaceInfoEntry>;

// The default project directory: "scratch" in the file system's application data directory.
Result<fs::Path> SorvaneProjectDir(const fs::FileSystemPtr& fs);
// The same directory, created (mode 0755) when missing; "%s is not a directory" when a file is
// in its place.
Result<fs::Path> MakeAndGetSorvaneProjectDir(
    const Context& ctx, const fs::FileSystemPtr& fs);

// The URIs of all entries sorted by byte order; duplicates stay.
std::vector<fs::Uri> SortedWorkspaceURIs(WorkspaceList list);
// The smallest URI text; nullopt for an empty list. The choice never looks at folders.
std::optional<std::string> SelectPrimaryWorkspaceURI(WorkspaceList list,
                                                     const fs::FileSystemPtr& fs);
// The display path of the primary workspace; empty when there is none.
std::string PrimaryWorkspacePath(WorkspaceList list, const fs::FileSystemPtr& fs);
// Display paths, primary first, then the others in URI order; empty paths are left out.
std::vector<std::string> WorkspacePaths(WorkspaceList list, const fs::FileSystemPtr& fs);
// Local paths in URI order; entries without a local path are left out.
std::vector<std::string> WorkspacePathsFromInfos(WorkspaceList list, const fs::FileSystemPtr& fs);

// The "Active Workspaces" block of the system prompt, or the no-workspace advice (which creates
// the default project directory) for an empty list. override_dir replaces the listed folders
// but never the command working directory.
Result<std::string> BuildWorkspacePrompt(const Context& ctx, WorkspaceList list,
                                         std::string_view override_dir,
                                         const fs::FileSystemPtr& fs);

// The workspace's folder: the info's folder, or the Path of the URI when the folder is zero and
// fs is given.
fs::Path WorkspacePath(const fs::Uri& uri, const fs::FileSystemPtr& fs,
                       const workspace_manager::WorkspaceInfo& info);
// Display text of workspacePath; empty for the zero Path.
std::string WorkingDirPath(const fs::Uri& uri, const fs::FileSystemPtr& fs,
                           const workspace_manager::WorkspaceInfo& info);

// The human behind an agent account "corpagent-[x-]name": ("name", true); other names are not
// resolved.
std::pair<std::string, bool> ResolveHumanLDAP(std::string_view account);

}  // namespace hov::noctra::utils
