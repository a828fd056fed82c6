#include "vcs/repo_info/repo_info.h"

namespace hov::repo_info {

RepoInfo FromRepository(const vcs::Repository& repo) {
  RepoInfo out;
  if (repo.RepoInfo != nullptr) {
    out.ComputedRepoName = repo.RepoInfo->ComputedRepoName;
    out.ReportedRepoName = repo.RepoInfo->ReportedRepoName;
    out.ModelName = repo.RepoInfo->ModelName;
  }
  Result<vcs::GitRepoInfoPtr> git = repo.GetGitRepoInfo();
  if (git.ok() && *git != nullptr) {
    out.GitOriginUrl = (*git)->GitOriginUrl;
    out.GitUpstreamUrl = (*git)->GitUpstreamUrl;
    out.SubmoduleUrl = (*git)->SubmoduleUrl;
    out.SubmodulePath = (*git)->SubmodulePath;
  }
  return out;
}

}  // namespace hov::repo_info
