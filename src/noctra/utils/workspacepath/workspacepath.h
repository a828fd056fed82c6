// Whether a tool may touch a path when the administrator requires the agent to stay inside the
// user's workspaces. Paths are compared after resolving symbolic links, so a link inside a
// workspace that points outside it is no way out; OpenValidatedPath opens the file it judged.
#pragma once

#include <sys/types.h>

#include <span>
#include <string>
#include <source_location>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "fs/filesystem.h"
#include "fs/path.h"
#include "fs/workspace_manager/workspace_info.h"

namespace brm::noctra_pb {
class EnterpriseToolConfig;
}  // namespace brm::noctra_pb

namespace hov::noctra::utils {

// No error when the path may be used. Without a configuration the check applies; with one it
// applies only when `enforce_workspace_validation` is set. `workspaces` null = unknown: allowed.
Error ValidatePathWithEnterpriseConfig(const Context& ctx, const workspace_manager::WorkspaceInfos* workspaces,
                                       const brm::noctra_pb::EnterpriseToolConfig* config,
                                       const fs::FileSystemPtr& fs, const fs::Path& path);

// Opens a file a tool reads or writes at the model's request, after the check of
// ValidatePathWithEnterpriseConfig, and opens the very file the check judged: the path's links
// are resolved once, that path is checked and then opened following no link
// (fs::local::OpenBeneath), so a directory swapped for a link between the check and the open
// fails the open instead of reaching outside the workspace. A check followed by an open by name
// has that gap. flags and mode are open(2)'s; the caller closes the descriptor.
Result<int> OpenValidatedPath(const Context& ctx,
                              const workspace_manager::WorkspaceInfos* workspaces,
                              const brm::noctra_pb::EnterpriseToolConfig* config,
                              const fs::FileSystemPtr& fs, const fs::Path& path, int flags,
                              mode_t mode = 0);

// No error when the path lies in a workspace, in one of the extra directories, or (with an
// empty workspace list) in the scratch directory. A refusal is an irrecoverable model output
// error; a relative extra directory is a plain error.
Error CheckPathInWorkspace(const Context& ctx, const workspace_manager::WorkspaceInfos* workspaces,
                           const fs::FileSystemPtr& fs, const fs::Path& path,
                           std::span<const std::string> extra_dirs,
                           std::source_location loc = std::source_location::current());

bool IsPathInWorkspaces(const fs::Path& path, std::span<const fs::Path> roots);

}  // namespace hov::noctra::utils
