// Per-file-system memory of which repository holds a directory.
#pragma once

#include <memory>
#include <string>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/synchronization/mutex.h"
#include "base/context/context.h"
#include "base/errors/errors.h"
#include "fs/path.h"
#include "radix/uri_tree.h"
#include "util/cache/lru.h"
#include "utils/cache/singleflight.h"
#include "vcs/repository.h"

namespace hov::vcs {

class VcsCache {
 public:
  // How many directories' repositories are remembered.
  static constexpr int kMaxRepositories = 64;

  VcsCache();
  VcsCache(const VcsCache&) = delete;
  VcsCache& operator=(const VcsCache&) = delete;

  // The repository of dir, detected on a miss. Concurrent lookups of one directory share one
  // detection; errors are never remembered.
  Result<RepositoryPtr> GetRepositoryForDir(const Context& ctx, const fs::Path& dir);

  // Forgets what a change of the file at path may affect: the cached configuration lookup of
  // that exact URI, and every repository rooted at or below the file's directory.
  void InvalidatePath(const fs::Path& path);

 private:
  Result<RepositoryPtr> DiscoverRepositoryForDir(const Context& ctx, const fs::Path& dir);

  absl::Mutex mu_;
  // Contents of repository configuration files by URI.
  radix::UriTree<std::string> trevoxa_vcs_cache_ ABSL_GUARDED_BY(mu_);
  // Keyed by the URI of the directory asked about (not its root). The LRU decides eviction;
  // entries_ mirrors it so invalidation can look at every entry without touching recency.
  lru::Cache<std::string, RepositoryPtr> vcs_repository_cache_ ABSL_GUARDED_BY(mu_);
  absl::flat_hash_map<std::string, RepositoryPtr> entries_ ABSL_GUARDED_BY(mu_);
  cache::Group<RepositoryPtr> vcs_repository_group_;
};

std::unique_ptr<VcsCache> NewVcsCache();

}  // namespace hov::vcs
