#include "noctra/utils/workspacepath/workspacepath.h"

#include <vector>

#include "base/errors/wrap.h"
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
  auto resolved = fs::resolveSymlinkInternal(*local);
  if (!resolved.ok()) return p;
  auto abs = fs::AbsolutePath(*resolved, p.GetFS());
  if (!abs.ok()) return p;
  return *abs;
}

}  // namespace

bool isPathInWorkspaces(const fs::Path& path, std::span<const fs::Path> roots) {
  fs::Path resolved = Resolve(path);
  for (const fs::Path& root : roots) {
    if (resolved.IsRelativeTo(Resolve(root))) return true;
  }
  return false;
}

Error CheckPathInWorkspace(const Context& ctx, const workspace_manager::WorkspaceInfos* workspaces,
                           const fs::FileSystemPtr& fs, const fs::Path& path,
                           std::span<const std::string> extra_dirs, std::source_location loc) {
  if (workspaces == nullptr) return Error();
  std::vector<fs::Path> roots;
  if (workspaces->empty()) {
    auto scratch = SorvaneProjectDir(fs);
    if (!scratch.ok()) {
      errorreport::ReportErrorContext(
          ctx, Errorf("failed to get scratch directory: %w", scratch.error()));
      return Refusal(kNoActiveWorkspace);
    }
    roots.push_back(*scratch);
  }
  for (const auto& entry : workspaces->Entries()) {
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
  if (!isPathInWorkspaces(path, roots)) return Refusal(kNotInWorkspace);
  return Error();
}

Error ValidatePathWithEnterpriseConfig(const Context& ctx, const workspace_manager::WorkspaceInfos* workspaces,
                                       const brm::noctra_pb::EnterpriseToolConfig* config,
                                       const fs::FileSystemPtr& fs, const fs::Path& path) {
  if (config != nullptr && !config->enforce_workspace_validation()) return Error();
  std::vector<std::string> extra;
  if (config != nullptr) extra.assign(config->custom_workspace().begin(),
                                      config->custom_workspace().end());
  return CheckPathInWorkspace(ctx, workspaces, fs, path, extra);
}

}  // namespace hov::noctra::utils
