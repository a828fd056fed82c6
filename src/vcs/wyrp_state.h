// The cloud workspace's own files: its id, and the version-control state that its client keeps
// for a workspace, from which the repository name, target branch and base commit are read.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "fs/path.h"
#include "vcs/vcs.h"

namespace devtools_wyrp {
class WyrpRepoState;
}  // namespace devtools_wyrp

namespace hov::vcs {

// Where below a workspace root the client keeps its state.
inline constexpr std::string_view kWyrpWorkspaceStateFile =
    ".vtws/annotations/wyrp.workspace_state";

// The repository state with the shortest key of the workspace state below root (the smallest in
// byte order among equally long keys). Fails when the file cannot be read, does not decode
// ("unmarshaling wyrp workspace state") or names no repository.
Result<std::shared_ptr<const devtools_wyrp::WyrpRepoState>> GetWyrpRepoState(
    const Context& ctx, const fs::Path& root);

// The hash of the first root commit that has one, else the first commit's hash, else the
// nearest published commit; empty for no state.
std::string GetWyrpRepoBaseCommit(const devtools_wyrp::WyrpRepoState* state);

// The cloud-workspace record a Repository holds.
struct VtwsRepoInfo {
  std::string branch_name;  // kind Wyrp only
  fs::Path root_folder;
};
using VtwsRepoInfoPtr = std::shared_ptr<const VtwsRepoInfo>;

// The workspace id: ".vtws/workspace_id" trimmed, else "<user>/<workspace>" from a cloud
// workspace's path; the read error when neither gives one.
Result<std::string> GetVtwsWorkspaceID(const Context& ctx, const fs::Path& root);
// The record for root; the workspace id must be readable, and for Wyrp the state too.
Result<VtwsRepoInfoPtr> GetVtwsRepoInfo(const Context& ctx, Vcs kind,
                                        const fs::Path& root);

}  // namespace hov::vcs
