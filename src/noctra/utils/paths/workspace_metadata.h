// Workspace metadata for trajectory metadata, and the initialization data of a workspace's
// version-control state that goes into the uploaded state initialization data.
#pragma once

#include <memory>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "fs/path.h"
#include "fs/workspace_manager/workspace_info.h"
#include "vcs/head_client.h"
#include "vcs/vcs.h"

namespace brm::noctra_pb {
class NoctraWorkspaceMetadata;
class WorkspaceInitializationData;
}  // namespace brm::noctra_pb

namespace hov::noctra::utils {

// Builds initialization data for the repository kinds the engine does not handle itself.
class WorkspaceDataProvider {
 public:
  virtual ~WorkspaceDataProvider() = default;
  // Null (without error) when there is nothing to record.
  virtual Result<std::unique_ptr<brm::noctra_pb::WorkspaceInitializationData>>
  GetWorkspaceInitializationData(const Context& ctx, vcs::Vcs kind,
                                 const fs::Path& workspace_folder) = 0;
};

// The metadata of a workspace with a repository and a folder. Any other info is a caller's bug:
// it is reported ("workspaceInfo is not valid") and what can be filled is. Version-control
// failures leave fields empty.
brm::noctra_pb::NoctraWorkspaceMetadata GetWorkspaceMetadataFromInfo(
    const workspace_manager::WorkspaceInfo& info);

// The initialization data by repository kind: Git and JJ_Git get the merge base, the two
// patches and public accessibility; Wyrp and Repo the superproject commit, repository and
// branch; other kinds ask the provider (which may be null). Null when there is nothing to
// record. Never fails: every version-control failure is reported and its fields stay unset.
// head_client null means the process-wide one.
std::unique_ptr<brm::noctra_pb::WorkspaceInitializationData>
GetWorkspaceInitializationDataFromInfo(const Context& ctx, WorkspaceDataProvider* provider,
                                       const workspace_manager::WorkspaceInfo& info,
                                       const vcs::HeadClient* head_client = nullptr);

}  // namespace hov::noctra::utils
