#include "noctra/utils/workspacepath/workspacepath.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/errors/wrap.h"
#include "fs/errors.h"
#include "fs/local/beneath.h"
#include "fs/symlink.h"
#include "fs/uri.h"
#include "noctra/utils/engineerrors/errors.h"
#include "noctra/utils/paths/workspace.h"
#include "noctra_pb/noctra.pb.h"
#include "utils/errorreport/errorreport.h"

namespace hov::noctra::utils {

namespace {

constexpr std::string_view kNoActiveWorkspace =
    "user has workspace validation enabled but has no active workspaces: either the user should "
    "set a workspace as active or disable workspace validation";
constexpr std::string_view kNotInWorkspace =
    "path is not in a workspace which you have access to: either proceed without accessing that "
    "path, or ask the user if they are willing to turn off workspace validation";

Error Refusal(std::string_view message) {
  return NewModelOutputErrorWithSubtype(New(message), ModelOutputErrorSubtype::kInvalidArgs,
                                        {WithShouldShowModel(true), WithIrrecoverable()});
}

// The path with its links resolved, on its own file system; the path as given when any step
// fails (resolution problems never refuse on their own).
fs::Path Resolve(const fs::Path& p) {
  auto local = p.LocalPath();
  if (!local.ok()) return p;
  auto resolved = fs::ResolveSymlinkInternal(*local);
  if (!resolved.ok()) return p;
  auto abs = fs::AbsolutePath(*resolved, p.GetFS());
  if (!abs.ok()) return p;
  return *abs;
}

bool IsResolvedPathInRoots(const fs::Path& resolved, std::span<const fs::Path> roots) {
  for (const fs::Path& root : roots) {
    if (resolved.IsRelativeTo(Resolve(root))) return true;
  }
  return false;
}

// The roots a path may lie in; a refusal when there are none to have, an error for a relative
// extra directory.
Result<std::vector<fs::Path>> WorkspaceRoots(const Context& ctx,
                                             const workspace_manager::WorkspaceInfos& workspaces,
                                             const fs::FileSystemPtr& fs,
                                             std::span<const std::string> extra_dirs,
                                             std::source_location loc) {
  std::vector<fs::Path> roots;
  if (workspaces.empty()) {
    auto scratch = SorvaneProjectDir(fs);
    if (!scratch.ok()) {
      errorreport::ReportErrorContext(
          ctx, Errorf("failed to get scratch directory: %w", scratch.error()));
      return Refusal(kNoActiveWorkspace);
    }
    roots.push_back(*scratch);
  }
  for (const auto& entry : workspaces.Entries()) {
    // A root whose URI does not parse holds nothing: the check refuses rather than aborts.
    auto root = fs::PathFromURIStringAndFS(entry.URI.String(), fs);
    if (!root.ok()) {
      errorreport::ReportErrorContext(
          ctx, Errorf("workspace root %s does not parse: %w", entry.URI.String(), root.error()));
      continue;
    }
    roots.push_back(*std::move(root));
  }
  for (const auto& dir : extra_dirs) {
    auto p = fs::AbsolutePath(dir, fs);
    if (!p.ok()) return errors::WithStack(p.error(), loc);
    roots.push_back(*p);
  }
  return roots;
}

// The check on a path whose links are already resolved.
Error CheckResolvedPath(const Context& ctx, const workspace_manager::WorkspaceInfos* workspaces,
                        const fs::FileSystemPtr& fs, const fs::Path& resolved,
                        std::span<const std::string> extra_dirs, std::source_location loc) {
  if (workspaces == nullptr) return Error();
  auto roots = WorkspaceRoots(ctx, *workspaces, fs, extra_dirs, loc);
  if (!roots.ok()) return roots.error();
  if (!IsResolvedPathInRoots(resolved, *roots)) return Refusal(kNotInWorkspace);
  return Error();
}

std::vector<std::string> ExtraDirs(const brm::noctra_pb::EnterpriseToolConfig* config) {
  if (config == nullptr) return {};
  return {config->custom_workspace().begin(), config->custom_workspace().end()};
}

}  // namespace

bool IsPathInWorkspaces(const fs::Path& path, std::span<const fs::Path> roots) {
  return IsResolvedPathInRoots(Resolve(path), roots);
}

Error CheckPathInWorkspace(const Context& ctx, const workspace_manager::WorkspaceInfos* workspaces,
                           const fs::FileSystemPtr& fs, const fs::Path& path,
                           std::span<const std::string> extra_dirs, std::source_location loc) {
  if (workspaces == nullptr) return Error();
  return CheckResolvedPath(ctx, workspaces, fs, Resolve(path), extra_dirs, loc);
}

Error ValidatePathWithEnterpriseConfig(const Context& ctx, const workspace_manager::WorkspaceInfos* workspaces,
                                       const brm::noctra_pb::EnterpriseToolConfig* config,
                                       const fs::FileSystemPtr& fs, const fs::Path& path) {
  if (config != nullptr && !config->enforce_workspace_validation()) return Error();
  return CheckPathInWorkspace(ctx, workspaces, fs, path, ExtraDirs(config));
}

Result<int> OpenValidatedPath(const Context& ctx,
                              const workspace_manager::WorkspaceInfos* workspaces,
                              const brm::noctra_pb::EnterpriseToolConfig* config,
                              const fs::FileSystemPtr& fs, const fs::Path& path, int flags,
                              mode_t mode) {
  const fs::Path resolved = Resolve(path);
  if (config == nullptr || config->enforce_workspace_validation()) {
    if (Error err = CheckResolvedPath(ctx, workspaces, fs, resolved, ExtraDirs(config),
                                      std::source_location::current())) {
      return err;
    }
  }
  HOV_ASSIGN_OR_RETURN(std::string local, resolved.LocalPath());
  if (!local.starts_with('/')) return Errorf("not an absolute path: %s", local);
  // The judged path holds no link (or resolution failed and the open refuses the links it
  // meets): opened from "/" following none, it is the file the check judged or nothing.
  const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return fs::OsPathError("open", "/", errno);
  Result<int> fd = fs::local::OpenBeneath(root, std::string_view(local).substr(1), flags, mode);
  ::close(root);
  return fd;
}

}  // namespace hov::noctra::utils
