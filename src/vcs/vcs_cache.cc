#include "vcs/vcs_cache.h"

#include <utility>
#include <vector>

#include "fs/uri.h"

namespace hov::vcs {

VcsCache::VcsCache() {
  vcs_repository_cache_.max_entries_ = kMaxRepositories;
  // Runs under mu_ (every cache call does).
  vcs_repository_cache_.OnEvicted = [this](const std::string& key, const RepositoryPtr&) {
    entries_.erase(key);
  };
}

std::unique_ptr<VcsCache> NewVcsCache() { return std::make_unique<VcsCache>(); }

Result<RepositoryPtr> VcsCache::GetRepositoryForDir(const Context& ctx, const fs::Path& dir) {
  std::string key = dir.UriString();
  {
    absl::MutexLock lock(&mu_);
    if (RepositoryPtr* hit = vcs_repository_cache_.Get(key)) return *hit;
  }
  return vcs_repository_group_.Do(key, [&]() -> Result<RepositoryPtr> {
    {
      absl::MutexLock lock(&mu_);
      if (RepositoryPtr* hit = vcs_repository_cache_.Get(key)) return *hit;
    }
    return DiscoverRepositoryForDir(ctx, dir);
  });
}

Result<RepositoryPtr> VcsCache::DiscoverRepositoryForDir(const Context& ctx,
                                                         const fs::Path& dir) {
  VcsAndRoot found = GetVcsAndRepoRootFromPath(ctx, dir);
  if (found.root.IsZero()) found.root = dir;
  // Names (from the repository configuration file and the git remotes) are not read here; the
  // record carries the kind, the root and the records its operations need.
  auto info = std::make_shared<vcs::RepoInfo>();
  info->Vcs = found.vcs;
  info->root_folder = found.root;
  auto built = std::make_shared<Repository>();
  built->RepoInfo = std::move(info);
  if (found.vcs == Vcs::Git || found.vcs == Vcs::JJ_Git) {
    HOV_ASSIGN_OR_RETURN(built->git_repo_info, GetGitRepoInfo(found.root));
  } else if (found.vcs == Vcs::Wyrp) {
    HOV_ASSIGN_OR_RETURN(built->vtws_repo_info, GetVtwsRepoInfo(ctx, found.vcs, found.root));
  }
  RepositoryPtr repo = std::move(built);
  std::string key = dir.UriString();
  absl::MutexLock lock(&mu_);
  // Replacing first and then adding keeps entries_ in step: the LRU reports a replaced value
  // through OnEvicted under the same key.
  vcs_repository_cache_.Add(key, repo);
  entries_[key] = repo;
  return repo;
}

void VcsCache::InvalidatePath(const fs::Path& path) {
  fs::Path parent = path.Dir();
  absl::MutexLock lock(&mu_);
  trevoxa_vcs_cache_.Delete(path.Uri());
  std::vector<std::string> gone;
  for (const auto& [key, repo] : entries_) {
    fs::Path root = repo->GetRootDir();
    if (root.IsZero()) {
      Result<fs::Path> p = fs::PathFromURIStringAndFS(key, parent.GetFS());
      if (!p.ok()) continue;
      root = *std::move(p);
    }
    if (root.IsRelativeTo(parent)) gone.push_back(key);
  }
  for (const std::string& key : gone) vcs_repository_cache_.Remove(key);
}

}  // namespace hov::vcs
