#include "fs/workspace_manager/workspace_info.h"

#include <optional>
#include <string>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/synchronization/mutex.h"
#include "base/log/log.h"
#include "fs/fsutil/fsutil.h"
#include "utils/isnil/isnil.h"
#include "utils/osinfo/osinfo.h"

namespace hov::workspace_manager {
namespace {

// More file systems than this in the table empty it before the next one is added.
constexpr size_t kMaxSharedCaches = 16;

struct SharedCaches {
  absl::Mutex mu;
  // Keyed by the file system's identity; the entry holds the file system so the address is not
  // reused while the entry exists.
  absl::flat_hash_map<const fs::FileSystem*,
                      std::pair<fs::FileSystemPtr, std::shared_ptr<vcs::VcsCache>>>
      caches ABSL_GUARDED_BY(mu);
};

SharedCaches& Shared() {
  // Never destroyed: tasks may still look caches up while the process exits.
  static SharedCaches* shared = new SharedCaches();
  return *shared;
}

// The customization root a repository implies: for a cloud workspace, the first segment of its
// computed name below its root; none for every other kind.
fs::Path DefaultCustomizationRoot(const vcs::RepositoryPtr& repo) {
  if (repo == nullptr || repo->RepoInfo == nullptr) return fs::Path();
  const vcs::RepoInfo& info = *repo->RepoInfo;
  if (info.Vcs != vcs::Vcs::Wyrp) return fs::Path();
  std::string_view name = info.computed_repo_name;
  std::string_view first = name.substr(0, name.find('/'));
  if (info.root_folder.GetFS() == nullptr) return info.root_folder;
  return info.root_folder.Join(first);
}

std::optional<vcs::RepositoryPtr> KnownRepository(const fs::FileSystemPtr& lookup_fs,
                                                  const fs::Path& folder) {
  const KnownRepositoryFS* known = fs::AsFS<KnownRepositoryFS>(lookup_fs);
  if (known == nullptr) return std::nullopt;
  auto [repo, found] = known->KnownRepository(folder.Uri());
  if (!found || repo == nullptr) return std::nullopt;
  return repo;
}

Result<WorkspaceInfo> InfoForFolder(const Context& ctx, const fs::FileSystemPtr& lookup_fs,
                                    const fs::Path& folder) {
  if (std::optional<vcs::RepositoryPtr> repo = KnownRepository(lookup_fs, folder)) {
    return NewWorkspaceInfo(*std::move(repo), folder);
  }
  Result<vcs::RepositoryPtr> repo = GetSharedVcsCache(lookup_fs)->GetRepositoryForDir(ctx, folder);
  if (!repo.ok()) return errors::WithStack(repo.error());
  return NewWorkspaceInfo(*std::move(repo), folder);
}

Result<std::vector<fs::Path>> ParseFolders(std::span<const std::string> uris,
                                           const fs::FileSystemPtr& fs) {
  std::vector<fs::Path> folders;
  folders.reserve(uris.size());
  for (const std::string& uri : uris) {
    Result<fs::Path> p = fs::PathFromURIStringAndFS(uri, fs);
    if (!p.ok()) return errors::WithStack(p.error());
    folders.push_back(*std::move(p));
  }
  return folders;
}

// The directory a ".git" file points at ("gitdir: <path>", relative to base when not absolute).
std::optional<fs::Path> ReadGitDirLink(const Context& ctx, const fs::Path& file,
                                       const fs::Path& base, std::string_view prefix) {
  Result<std::string> text = file.ReadFile(ctx);
  if (!text.ok()) return std::nullopt;
  std::string_view s = *text;
  if (!prefix.empty()) {
    if (!s.starts_with(prefix)) return std::nullopt;
    s.remove_prefix(prefix.size());
  }
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) {
    s.remove_suffix(1);
  }
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  if (s.front() == '/') {
    Result<fs::Path> abs = fs::AbsolutePath(s, base.GetFS());
    if (!abs.ok()) return std::nullopt;
    return *std::move(abs);
  }
  return base.Join(s);
}

bool IsDir(const Context& ctx, const fs::Path& p) {
  Result<fs::FileInfo> info = p.Stat(ctx);
  return info.ok() && info->IsDir();
}

}  // namespace

fs::Path WorkspaceInfo::GetBaseFolder() const {
  if (Repository == nullptr) return WorkspaceFolder;
  fs::Path root = Repository->GetRootDir();
  return root.IsZero() ? WorkspaceFolder : root;
}

fs::Path WorkspaceInfo::GetCustomizationRootDir() const {
  if (!customization_root_dir.IsZero()) return customization_root_dir;
  if (Repository != nullptr) {
    fs::Path root = Repository->GetRootDir();
    if (!root.IsZero()) return root;
  }
  return WorkspaceFolder;
}

vcs::Vcs WorkspaceInfo::GetVcs() const {
  return HasRepo() ? Repository->RepoInfo->Vcs : vcs::Vcs::Unknown;
}

bool WorkspaceInfo::WorkspaceFolderIsGitRoot() const {
  if (GetVcs() != vcs::Vcs::Git) return false;
  return Repository->RepoInfo->root_folder.UriString() == WorkspaceFolder.UriString();
}

std::string WorkspaceInfo::GetCorpusName() const {
  if (HasRepo() && !Repository->RepoInfo->computed_repo_name.empty()) {
    return Repository->RepoInfo->computed_repo_name;
  }
  fs::Path base = GetBaseFolder();
  if (Result<std::string> local = base.LocalPath(); local.ok()) return *std::move(local);
  return base.UriString();
}

std::shared_ptr<const vcs::RepoInfo> WorkspaceInfo::GetRepoInfo() const {
  return Repository != nullptr ? Repository->RepoInfo : nullptr;
}

fs::Path WorkspaceInfo::MaybeGitRoot() const {
  return GetVcs() == vcs::Vcs::Git ? Repository->RepoInfo->root_folder : fs::Path();
}

std::string WorkspaceInfo::GetUsername() const { return utils::GetUsername(); }

WorkspaceInfo NewWorkspaceInfo(vcs::RepositoryPtr repo, fs::Path folder) {
  fs::Path custom = DefaultCustomizationRoot(repo);
  return WorkspaceInfo{std::move(repo), std::move(folder), std::move(custom)};
}

std::pair<WorkspaceInfo, bool> WorkspaceInfos::Get(std::string_view uri) const {
  for (const WorkspaceInfoEntry& e : entries_) {
    if (e.URI.String() == uri) return {e.Info, true};
  }
  return {WorkspaceInfo{}, false};
}

std::vector<fs::Uri> WorkspaceInfos::URIs() const {
  std::vector<fs::Uri> out;
  out.reserve(entries_.size());
  for (const WorkspaceInfoEntry& e : entries_) out.push_back(e.URI);
  return out;
}

void WorkspaceInfos::Set(const fs::Uri& uri, WorkspaceInfo info) {
  for (WorkspaceInfoEntry& e : entries_) {
    if (e.URI == uri) {
      e.Info = std::move(info);
      return;
    }
  }
  entries_.push_back(WorkspaceInfoEntry{uri, std::move(info)});
}

void WorkspaceInfos::Delete(std::string_view uri) {
  std::erase_if(entries_, [&](const WorkspaceInfoEntry& e) { return e.URI.String() == uri; });
}

std::shared_ptr<vcs::VcsCache> GetSharedVcsCache(const fs::FileSystemPtr& fs) {
  SharedCaches& shared = Shared();
  absl::MutexLock lock(&shared.mu);
  auto it = shared.caches.find(fs.get());
  if (it != shared.caches.end()) return it->second.second;
  if (shared.caches.size() >= kMaxSharedCaches) shared.caches.clear();
  std::shared_ptr<vcs::VcsCache> cache = vcs::NewVcsCache();
  shared.caches.emplace(fs.get(), std::make_pair(fs, cache));
  return cache;
}

void InvalidateSharedVcsCachePath(const fs::Path& path) {
  SharedCaches& shared = Shared();
  absl::MutexLock lock(&shared.mu);
  auto it = shared.caches.find(path.GetFS().get());
  if (it != shared.caches.end()) it->second.second->InvalidatePath(path);
}

size_t SharedVcsCacheCount() {
  SharedCaches& shared = Shared();
  absl::MutexLock lock(&shared.mu);
  return shared.caches.size();
}

Result<WorkspaceInfos> WorkspaceInfosForURIs(const Context& ctx,
                                             std::span<const std::string> uris,
                                             const fs::FileSystemPtr& fs) {
  HOV_ASSIGN_OR_RETURN(std::vector<fs::Path> folders, ParseFolders(uris, fs));
  WorkspaceInfos out;
  for (const fs::Path& folder : folders) {
    HOV_ASSIGN_OR_RETURN(WorkspaceInfo info, InfoForFolder(ctx, fs, folder));
    out.Set(folder.Uri(), std::move(info));
  }
  return out;
}

Result<WorkspaceInfos> WorkspaceInfosForURIsBestEffort(const Context& ctx,
                                                       std::span<const std::string> uris,
                                                       const fs::FileSystemPtr& fs) {
  HOV_ASSIGN_OR_RETURN(std::vector<fs::Path> folders, ParseFolders(uris, fs));
  WorkspaceInfos out;
  for (const fs::Path& folder : folders) {
    Result<WorkspaceInfo> info = InfoForFolder(ctx, fs, folder);
    if (info.ok()) {
      out.Set(folder.Uri(), *std::move(info));
      continue;
    }
    log::ErrorContextf(ctx, "Failed to resolve workspace info for %s: %v", folder, info.error());
    out.Set(folder.Uri(), WorkspaceInfo{vcs::NewBareRepository(vcs::Vcs::Unknown, folder), folder,
                                        fs::Path()});
  }
  return out;
}

Result<fs::Path> SafePathFromURI(std::string_view uri, const fs::FileSystemPtr& fs) {
  Result<fs::Path> p = fs::PathFromURIStringAndFS(uri, fs);
  if (p.ok()) return p;
  Error inner = p.error();
  while (Error cause = Unwrap(inner)) inner = std::move(cause);
  if (Is(inner, fs::ErrUnknownURIScheme)) return errors::WithStack(Error(fs::ErrIgnoreURI));
  return errors::WithStack(p.error());
}

fs::Path GetBestWorkspacePath(const fs::Path& file, std::span<const fs::Path> workspaces) {
  const fs::Path* best = nullptr;
  size_t best_len = 0;
  for (const fs::Path& ws : workspaces) {
    std::optional<fs::RelativePath> rel = file.RelativeTo(ws);
    if (!rel) continue;
    if (best == nullptr || rel->String().size() < best_len) {
      best = &ws;
      best_len = rel->String().size();
    }
  }
  return best != nullptr ? *best : fs::Path();
}

bool IsValidRepoRoot(const Context& ctx, const fs::Path& dir) {
  if (dir.IsZero() || !dir.LocalPath().ok()) return false;
  fs::Path dot_git = dir.Join(".git");
  Result<fs::FileInfo> info = dot_git.Stat(ctx);
  if (!info.ok()) return false;
  fs::Path git_dir = dot_git;
  if (!info->IsDir()) {
    std::optional<fs::Path> linked = ReadGitDirLink(ctx, dot_git, dir, "gitdir:");
    if (!linked) return false;
    git_dir = *std::move(linked);
  }
  if (!git_dir.Join("HEAD").Stat(ctx).ok()) return false;
  // A linked worktree's own directory names the shared one in "commondir"; objects and refs
  // live there.
  fs::Path common = git_dir;
  if (git_dir.Join("commondir").Stat(ctx).ok()) {
    std::optional<fs::Path> c = ReadGitDirLink(ctx, git_dir.Join("commondir"), git_dir, "");
    if (!c) return false;
    common = *std::move(c);
  }
  return IsDir(ctx, common.Join("objects")) && IsDir(ctx, common.Join("refs"));
}

Result<BestWorkspaceMatch> GetBestMatchingWorkspaceForFile(
    const Context& ctx, const std::shared_ptr<const WorkspaceInfoClient>& client,
    const fs::FileSystemPtr& fs, bool prefer_file_git_root, const fs::Path& file) {
  if (utils::IsNil(client)) return errors::Newf("no client");
  WorkspaceInfos infos = client->GetWorkspaceInfos();
  std::vector<fs::Path> paths;
  paths.reserve(infos.size());
  for (const WorkspaceInfoEntry& e : infos.Entries()) {
    // A URI this file system cannot read cannot hold the file.
    if (Result<fs::Path> p = fs::PathFromURIStringAndFS(e.URI.String(), fs); p.ok()) {
      paths.push_back(*std::move(p));
    }
  }
  fs::Path best = GetBestWorkspacePath(file, paths);
  if (best.IsZero()) return errors::WithStack(Error(ErrNoWorkspaceFound));
  WorkspaceInfo info = infos.Get(best.UriString()).first;
  if (prefer_file_git_root && info.GetVcs() == vcs::Vcs::Git) {
    fs::Path git_root = fs::FindGitRoot(ctx, file);
    if (git_root.IsZero() || !IsValidRepoRoot(ctx, git_root)) {
      return BestWorkspaceMatch{std::move(info), fs::Path()};
    }
    return BestWorkspaceMatch{std::move(info), std::move(git_root)};
  }
  fs::Path root = info.Repository != nullptr ? info.Repository->GetRootDir() : fs::Path();
  return BestWorkspaceMatch{std::move(info), std::move(root)};
}

}  // namespace hov::workspace_manager
