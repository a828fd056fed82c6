#include "vcs/repo_info/repo_info.h"

namespace hov::repo_info {

RepoInfo FromRepository(const vcs::Repository& repo) {
  RepoInfo out;
  if (repo.RepoInfo != nullptr) {
    out.computed_repo_name = repo.RepoInfo->computed_repo_name;
    out.reported_repo_name = repo.RepoInfo->reported_repo_name;
    out.ModelName = repo.RepoInfo->ModelName;
  }
  Result<vcs::GitRepoInfoPtr> git = repo.GetGitRepoInfo();
  if (git.ok() && *git != nullptr) {
    out.GitOriginUrl = (*git)->GitOriginUrl;
    out.GitUpstreamUrl = (*git)->GitUpstreamUrl;
    out.submodule_url = (*git)->submodule_url;
    out.submodule_path = (*git)->submodule_path;
  }
  return out;
}

}  // namespace hov::repo_info
