#include "noctra/utils/paths/workspace_metadata.h"

#include <string>
#include <utility>

#include "absl/strings/ascii.h"
#include "absl/time/time.h"
#include "base/exec/exec.h"
#include "base/log/log.h"
#include "devtools/wyrp/proto/wyrp_workspace_state.pb.h"
#include "noctra_pb/noctra.pb.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"
#include "utils/errorreport/errorreport.h"
#include "vcs/repo_info/repo_info.h"
#include "vcs/repository.h"
#include "vcs/wyrp_state.h"

namespace hov::noctra::utils {
namespace {

using brm::noctra_pb::NoctraWorkspaceMetadata;
using brm::noctra_pb::WorkspaceInitializationData;
using brm::noctra_pb::WorkspaceInitializationDataGit;
using brm::noctra_pb::WorkspaceInitializationDataGitOnQuax;

// Untracked files larger than this are left out of the working-directory patch.
constexpr int64_t kMaxUntrackedFileSize = 102400;
// How long the public-accessibility probe may take.
constexpr absl::Duration kPublicCheckTimeout = absl::Seconds(10);

void Report(const Context& ctx, const Error& err, std::string_view what) {
  errorreport::ReportErrorContext(ctx, errors::Wrapf(err, "%s", what));
}

void FillGit(const Context& ctx, const workspace_manager::WorkspaceInfo& info,
             const vcs::HeadClient* head_client, WorkspaceInitializationDataGit* git) {
  const vcs::Repository& repo = *info.Repository;
  Result<std::string> base = repo.GetMergeBaseWithDefaultBranchShell("HEAD");
  if (!base.ok()) {
    Report(ctx, base.error(), "failed to get merge base with default branch");
  } else {
    Result<std::string> committed =
        repo.GetPatchStringShellWithOptions(ctx, *base, "HEAD", vcs::PatchOptions{});
    if (committed.ok()) {
      git->set_merge_base_head_patch_string(*std::move(committed));
    } else {
      Report(ctx, committed.error(), "failed to get patch between merge base and head commit");
    }
    Result<std::string> working = repo.GetPatchStringShellWithOptions(
        ctx, "HEAD", "", vcs::PatchOptions{true, kMaxUntrackedFileSize});
    if (working.ok()) {
      git->set_head_working_patch_string(*std::move(working));
    } else {
      Report(ctx, working.error(), "failed to get patch between head commit and working directory");
    }
  }

  auto [probe_ctx, cancel] = WithTimeout(ctx, kPublicCheckTimeout);
  Result<bool> is_public = repo.IsRepoPubliclyAccessible(probe_ctx, head_client);
  cancel();
  if (is_public.ok()) {
    git->set_repo_is_public(*is_public);
  } else {
    Report(ctx, is_public.error(), "failed to check if repository is publicly accessible");
  }

  *git->mutable_metadata() = GetWorkspaceMetadataFromInfo(info);
  if (base.ok()) git->set_merge_base_commit_hash(*base);
}

void FillWyrp(const Context& ctx, const workspace_manager::WorkspaceInfo& info,
              WorkspaceInitializationDataGitOnQuax* out) {
  out->set_workspace_folder_absolute_uri(info.WorkspaceFolder.UriString());
  fs::Path root = info.Repository->GetRootDir();
  if (root.IsZero()) return;
  Result<std::shared_ptr<const devtools_wyrp::WyrpRepoState>> state =
      vcs::GetWyrpRepoState(ctx, root);
  if (!state.ok()) {
    Report(ctx, state.error(), "failed to get wyrp repo state");
    return;
  }
  out->set_superproject_commit_hash(vcs::GetWyrpRepoBaseCommit(state->get()));
  if (!(*state)->quarn_repo_name().empty()) out->set_repo_name((*state)->quarn_repo_name());
  out->set_branch_name((*state)->target_branch());
}

void FillRepo(const Context& ctx, const workspace_manager::WorkspaceInfo& info,
              WorkspaceInitializationDataGitOnQuax* out) {
  out->set_workspace_folder_absolute_uri(info.WorkspaceFolder.UriString());
  fs::Path root = info.Repository->GetRootDir();
  if (root.IsZero()) return;
  fs::Path manifests = root.Join(".repo/manifests");
  Result<vcs::GitRepoInfoPtr> git = vcs::GetGitRepoInfo(manifests);
  if (!git.ok()) {
    Report(ctx, git.error(), "failed to get repo manifest git info");
    return;
  }
  if (Result<std::string> head = (*git)->GetHeadHash(); head.ok()) {
    out->set_superproject_commit_hash(*head);
  }
  Result<std::string> dir = manifests.LocalPath();
  if (!dir.ok() || dir->empty()) return;
  exec::Cmd cmd = exec::CommandContext(
      ctx, "git", {"-C", *dir, "config", "--get", "branch.default.merge"});
  Result<std::string> merge = cmd.Output();
  if (!merge.ok()) return;
  absl::string_view trimmed = absl::StripAsciiWhitespace(*merge);
  std::string_view branch(trimmed.data(), trimmed.size());
  constexpr std::string_view kHeads = "refs/heads/";
  if (branch.starts_with(kHeads)) branch.remove_prefix(kHeads.size());
  out->set_branch_name(std::string(branch));
}

}  // namespace

NoctraWorkspaceMetadata GetWorkspaceMetadataFromInfo(
    const workspace_manager::WorkspaceInfo& info) {
  NoctraWorkspaceMetadata md;
  // Callers only pass infos with a repository and a folder. A broken caller is reported rather
  // than allowed to take the server down; what can be filled still is.
  if (!info.Valid()) {
    errorreport::ReportError(errors::WithStack(New("workspaceInfo is not valid")));
    if (info.Repository == nullptr || info.Repository->RepoInfo == nullptr) return md;
  }
  const vcs::Repository& repo = *info.Repository;
  if (Result<std::string> branch = repo.GetBranchName(); branch.ok()) {
    md.set_branch_name(*std::move(branch));
  }
  repo_info::RepoInfo names = repo_info::FromRepository(repo);
  brm::trevoxa_common_pb::Repository* r = md.mutable_repository();
  r->set_git_origin_url(std::move(names.GitOriginUrl));
  r->set_git_upstream_url(std::move(names.GitUpstreamUrl));
  r->set_computed_name(std::move(names.computed_repo_name));
  r->set_reported_name(std::move(names.reported_repo_name));
  r->set_model_name(std::move(names.ModelName));
  r->set_submodule_url(std::move(names.submodule_url));
  r->set_submodule_path(std::move(names.submodule_path));
  if (!info.WorkspaceFolder.IsZero()) {
    md.set_workspace_folder_absolute_uri(info.WorkspaceFolder.UriString());
  }
  if (repo.GetVcs() == vcs::Vcs::Git) md.set_git_root_absolute_uri(repo.GetRootDir().UriString());
  return md;
}

std::unique_ptr<WorkspaceInitializationData> GetWorkspaceInitializationDataFromInfo(
    const Context& ctx, WorkspaceDataProvider* provider,
    const workspace_manager::WorkspaceInfo& info, const vcs::HeadClient* head_client) {
  const vcs::Vcs kind = info.GetVcs();
  auto data = std::make_unique<WorkspaceInitializationData>();
  switch (kind) {
    case vcs::Vcs::Git:
    case vcs::Vcs::JJ_Git:
      data->set_workspace_type(static_cast<brm::noctra_pb::WorkspaceType>(kind));
      FillGit(ctx, info, head_client, data->mutable_git());
      return data;
    case vcs::Vcs::Wyrp:
      data->set_workspace_type(brm::noctra_pb::WORKSPACE_TYPE_WYRP);
      FillWyrp(ctx, info, data->mutable_git_on_quax());
      return data;
    case vcs::Vcs::Repo:
      data->set_workspace_type(brm::noctra_pb::WORKSPACE_TYPE_REPO);
      FillRepo(ctx, info, data->mutable_git_on_quax());
      return data;
    default:
      break;
  }
  if (provider == nullptr) return nullptr;
  Result<std::unique_ptr<WorkspaceInitializationData>> provided =
      provider->GetWorkspaceInitializationData(ctx, kind, info.WorkspaceFolder);
  if (!provided.ok()) {
    log::ErrorContextf(ctx, "failed to get workspace initialization data: %v", provided.error());
    return nullptr;
  }
  return *std::move(provided);
}

}  // namespace hov::noctra::utils
