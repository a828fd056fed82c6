#include "fs/workspace_manager/manager/workspace_manager.h"

#include <cstdlib>
#include <utility>

#include "absl/strings/match.h"
#include "absl/strings/str_join.h"
#include "base/errors/wrap.h"
#include "base/log/log.h"
#include "fs/errors.h"
#include "fs/fsutil/hidden.h"
#include "gitignore/default_ignore.h"
#include "utils/errorreport/errorreport.h"
#include "vcs/repository.h"

namespace hov::workspace_manager {
namespace {

// The rule set of a manager told to ignore nothing.
class NoIgnore final : public gitignore::GitIgnoreV2, public gitignore::WalkableIgnore {
 public:
  Error Ignore(const Context&, const fs::Path&, bool) const override { return Error(); }
  void InvalidateIgnoreFile(const fs::Path&) const override {}
  bool ShouldIgnore(const Context&, const fs::Path&, bool) const override { return false; }
  gitignore::DirIgnorePtr ForDir(const Context&, const fs::Path&) const override {
    return nullptr;
  }
};

struct InternTable {
  absl::Mutex mu;
  absl::flat_hash_map<std::string, std::weak_ptr<const fs::Uri>> uris ABSL_GUARDED_BY(mu);
  size_t live_after_purge ABSL_GUARDED_BY(mu) = 0;
};

WorkspaceFileInfo FileInfoOf(const FileDetail& d) {
  return WorkspaceFileInfo{MinimalFileInfo(d.size, d.mod_time, d.is_dir)};
}

}  // namespace

InternedUri InternUri(const fs::Uri& uri) {
  static InternTable* const table = new InternTable;  // never destroyed: handles outlive main
  absl::MutexLock l(&table->mu);
  std::weak_ptr<const fs::Uri>& slot = table->uris[uri.String()];
  if (InternedUri live = slot.lock()) return live;
  auto fresh = std::make_shared<const fs::Uri>(uri);
  slot = fresh;
  // Dropped workspaces leave expired slots; sweep them once the table has
  // doubled.
  if (table->uris.size() > 2 * table->live_after_purge + 16) {
    absl::erase_if(table->uris, [](const auto& kv) { return kv.second.expired(); });
    table->live_after_purge = table->uris.size();
  }
  return fresh;
}

WorkspaceInfoManager::WorkspaceInfoManager(fs::FileSystemPtr file_system, bool enable_file_indexing,
                                           std::string skip_uri_prefix, bool ignore_nothing)
    : file_system_(std::move(file_system)),
      ignore_(ignore_nothing ? gitignore::GitIgnoreV2Ptr(std::make_shared<NoIgnore>())
                             : gitignore::NewDefaultIgnore(file_system_)),
      vcs_cache_(vcs::NewVcsCache()),
      enable_file_indexing_(enable_file_indexing),
      skip_uri_prefix_(std::move(skip_uri_prefix)) {}

std::shared_ptr<WorkspaceInfoManager> NewWorkspaceInfoManager(fs::FileSystemPtr file_system,
                                                              bool enable_file_indexing,
                                                              std::string skip_uri_prefix,
                                                              bool ignore_nothing) {
  return std::make_shared<WorkspaceInfoManager>(std::move(file_system), enable_file_indexing,
                                                std::move(skip_uri_prefix), ignore_nothing);
}

Result<vcs::RepositoryPtr> WorkspaceInfoManager::RepositoryForDir(const Context& ctx,
                                                                  const fs::Path& folder) {
  if (const auto* known = fs::AsFS<KnownRepositoryFS>(file_system_)) {
    auto [repo, found] = known->KnownRepository(folder.Uri());
    if (found && repo != nullptr) return repo;
  }
  return vcs_cache_->GetRepositoryForDir(ctx, folder);
}

bool WorkspaceInfoManager::ShouldSkipUri(std::string_view uri) const {
  if (skip_uri_prefix_.empty()) {
    // A development switch: index nothing at all.
    const char* dev_vfs = std::getenv("TREVOXA_DEV_VFS");
    return dev_vfs != nullptr && std::string_view(dev_vfs) == "1";
  }
  return absl::StartsWith(absl::string_view(uri.data(), uri.size()), skip_uri_prefix_);
}

void WorkspaceInfoManager::AddWorkspaceListener(WorkspaceListenerPtr listener) {
  absl::MutexLock l(&mu_);
  workspace_listeners_.push_back(std::move(listener));
}

std::vector<WorkspaceListenerPtr> WorkspaceInfoManager::SnapshotListeners() const {
  absl::ReaderMutexLock l(&mu_);
  return workspace_listeners_;
}

WorkspaceInfos WorkspaceInfoManager::GetWorkspaceInfos() const {
  WorkspaceInfos out;
  absl::ReaderMutexLock l(&mu_);
  for (const auto& [uri, entry] : workspace_to_repository_) {
    out.Set(*entry.uri, NewWorkspaceInfo(entry.repo, entry.folder));
  }
  return out;
}

Result<WorkspaceInfos> WorkspaceInfoManager::GetWorkspaceInfosForURIs(
    const Context& ctx, std::span<const std::string> uris) const {
  WorkspaceInfos out;
  if (uris.empty()) return out;
  std::vector<fs::Path> paths;
  paths.reserve(uris.size());
  for (const std::string& u : uris) {
    Result<fs::Path> p = fs::PathFromURIStringAndFS(u, file_system_);
    if (!p.ok()) return errors::WithStack(p.error());
    paths.push_back(*std::move(p));
  }
  std::vector<std::string> unresolved;
  {
    absl::ReaderMutexLock l(&mu_);
    for (const fs::Path& p : paths) {
      fs::Uri uri = p.Uri();
      auto it = workspace_to_repository_.find(uri.String());
      if (it != workspace_to_repository_.end() && it->second.repo != nullptr) {
        out.Set(uri, NewWorkspaceInfo(it->second.repo, p));
      } else {
        out.Set(uri, WorkspaceInfo{});
        unresolved.push_back(uri.String());
      }
    }
  }
  if (unresolved.empty()) return out;
  // Folders nobody registered are resolved through the shared caches, not ours.
  HOV_ASSIGN_OR_RETURN(WorkspaceInfos resolved,
                       WorkspaceInfosForURIs(ctx, unresolved, file_system_));
  for (const WorkspaceInfoEntry& e : resolved.Entries()) out.Set(e.URI, e.Info);
  return out;
}

Error WorkspaceInfoManager::AddWorkspaceFolder(const Context& ctx, const fs::Uri& workspace) {
  HOV_ASSIGN_OR_RETURN(fs::Path folder, SafePathFromURI(workspace.String(), file_system_));
  fs::Uri uri = folder.Uri();
  {
    absl::ReaderMutexLock l(&mu_);
    if (workspace_to_repository_.contains(uri.String())) return Error();
  }
  Result<vcs::RepositoryPtr> repo = RepositoryForDir(ctx, folder);
  if (!repo.ok()) {
    log::ErrorContextf(ctx, "Could not get repository for %s: %+v", uri.String(), repo.error());
    return repo.error();
  }
  std::vector<WorkspaceListenerPtr> listeners;
  {
    absl::MutexLock l(&mu_);
    if (workspace_to_repository_.contains(uri.String())) return Error();
    workspace_to_repository_[uri.String()] = Registered{*repo, folder, InternUri(uri)};
    listeners = workspace_listeners_;
  }
  WorkspaceInfo info = NewWorkspaceInfo(*repo, folder);
  log::V(1).InfoContextf(ctx, "Fast add workspace for %s", uri.String());
  for (const WorkspaceListenerPtr& l : listeners) {
    if (Error err = l->FastAddWorkspace(ctx, FastAddWorkspaceEvent{info})) {
      errorreport::ReportErrorContext(ctx, err);
    }
  }
  if (!enable_file_indexing_ || ShouldSkipUri(uri.String())) return Error();

  // The listing runs without the lock; each file is then tracked under a short
  // write lock so other callers interleave with a large workspace.
  WorkspaceFiles listed =
      ComputeWorkspaceFilesWithLimit(ctx, folder, ignore_, kWorkspaceFileLimit, false);
  if (listed.err && !Is(listed.err, ErrWorkspaceTraversalLimitReached)) {
    return errors::WithStack(listed.err);
  }
  log::V(1).InfoContextf(ctx, "Found %d files in workspace %s", listed.files.Size(), uri.String());
  AddWorkspaceEvent ev{info, WorkspaceFileTree()};
  listed.files.ForEach(
      [&](const radix::UriNode<FileDetail>& n) {
        Result<fs::Path> file = fs::PathFromURIStringAndFS(n.KeyBytes(), file_system_);
        if (!file.ok()) return true;
        std::vector<InternedUri> holders;
        {
          absl::MutexLock l(&mu_);
          holders = MatchingTrackedWorkspacesGivenIsDir(ctx, *file, false);
          TrackPathWithKnownWorkspacesAndCachedFileInfo(ctx, *file, n.Value());
        }
        ev.WorkspaceFiles.Insert(n.Key(), WorkspaceFileFs{std::move(holders), n.Value().mod_time});
        return true;
      },
      {});
  log::V(1).InfoContextf(ctx, "Slow add workspace for %s", uri.String());
  for (const WorkspaceListenerPtr& l : listeners) {
    if (Error err = l->AddWorkspace(ctx, ev)) errorreport::ReportErrorContext(ctx, err);
  }
  return Error();
}

Error WorkspaceInfoManager::RemoveWorkspaceFolder(const Context& ctx, const fs::Uri& workspace) {
  HOV_ASSIGN_OR_RETURN(fs::Path folder, SafePathFromURI(workspace.String(), file_system_));
  fs::Uri uri = folder.Uri();
  vcs::RepositoryPtr repo;
  bool found = false;
  std::vector<WorkspaceListenerPtr> listeners;
  {
    absl::MutexLock l(&mu_);
    auto it = workspace_to_repository_.find(uri.String());
    if (it != workspace_to_repository_.end()) {
      found = true;
      repo = it->second.repo;
      workspace_to_repository_.erase(it);
    }
    listeners = workspace_listeners_;
  }
  if (!found) return fs::ErrPathNotTracked;
  WorkspaceInfo info = NewWorkspaceInfo(repo, folder);
  log::V(1).InfoContextf(ctx, "Fast remove workspace for %s", uri.String());
  for (const WorkspaceListenerPtr& l : listeners) {
    if (Error err = l->FastRemoveWorkspace(ctx, FastRemoveWorkspaceEvent{info})) {
      errorreport::ReportErrorContext(ctx, err);
    }
  }
  if (!enable_file_indexing_ || ShouldSkipUri(uri.String())) return Error();

  radix::UriTree<WorkspaceFileInfo> below;
  {
    absl::ReaderMutexLock l(&mu_);
    workspace_file_map_.ForEachUriInDir(uri, [&](const radix::UriNode<WorkspaceFileInfo>& n) {
      below.Insert(n.Key(), n.Value());
      return true;
    });
  }
  RemoveWorkspaceEvent ev{info, WorkspaceFileTree()};
  below.ForEach(
      [&](const radix::UriNode<WorkspaceFileInfo>& n) {
        fs::Uri file_uri = n.Key();
        std::vector<InternedUri> holders;
        if (Result<fs::Path> file = fs::PathFromURIStringAndFS(file_uri.String(), file_system_);
            file.ok()) {
          absl::MutexLock l(&mu_);
          holders = MatchingTrackedWorkspacesGivenIsDir(ctx, *file, false);
          if (holders.empty()) workspace_file_map_.Delete(file_uri);
        }
        ev.WorkspaceFiles.Insert(file_uri,
                                 WorkspaceFileFs{std::move(holders), n.Value().FileInfo.ModTime()});
        return true;
      },
      {});
  log::V(1).InfoContextf(ctx, "Slow remove workspace for %s", uri.String());
  for (const WorkspaceListenerPtr& l : listeners) {
    if (Error err = l->RemoveWorkspace(ctx, ev)) errorreport::ReportErrorContext(ctx, err);
  }
  return Error();
}

radix::UriSet WorkspaceInfoManager::TrackPathWithKnownWorkspacesAndCachedFileInfo(
    const Context& ctx, const fs::Path& path, const FileDetail& info) {
  radix::UriSet added;
  fs::Uri uri = path.Uri();
  if (!info.is_dir) {
    if (!workspace_file_map_.Insert(uri, FileInfoOf(info)).has_value()) added.Insert(uri);
    return added;
  }
  // A directory already partly known was listed before; listing it again adds
  // nothing new.
  if (workspace_file_map_.HasSomePathForDirectory(uri)) return added;
  WorkspaceFiles listed = ComputeWorkspaceFiles(ctx, path, ignore_);
  if (listed.err) {
    errorreport::ReportErrorContext(ctx, listed.err);
    return added;
  }
  listed.files.ForEach(
      [&](const radix::UriNode<FileDetail>& n) {
        fs::Uri file = n.Key();
        if (!workspace_file_map_.Insert(file, FileInfoOf(n.Value())).has_value()) {
          added.Insert(file);
        }
        return true;
      },
      {});
  return added;
}

radix::UriSet WorkspaceInfoManager::UntrackPath(const fs::Uri& uri) {
  radix::UriSet removed;
  if (workspace_file_map_.Delete(uri).has_value()) {
    removed.Insert(uri);
    return removed;
  }
  workspace_file_map_.ForEachUriInDir(uri, [&](const radix::UriNode<WorkspaceFileInfo>& n) {
    removed.Insert(n.Key());
    return true;
  });
  removed.ForEach(
      [&](const radix::UriNode<radix::Empty>& n) {
        workspace_file_map_.Delete(n.Key());
        return true;
      },
      {});
  return removed;
}

std::vector<InternedUri> WorkspaceInfoManager::MatchingTrackedWorkspacesForDeleted(
    const fs::Path& path) const {
  std::vector<InternedUri> out;
  for (const auto& [uri, entry] : workspace_to_repository_) {
    if (path.IsRelativeTo(entry.folder)) out.push_back(entry.uri);
  }
  return out;
}

std::vector<InternedUri> WorkspaceInfoManager::MatchingTrackedWorkspacesGivenIsDir(
    const Context& ctx, const fs::Path& path, bool is_dir) const {
  if (ignore_->ShouldIgnore(ctx, path, is_dir)) return {};
  return MatchingTrackedWorkspacesForDeleted(path);
}

Result<WorkspaceInfoManager::Matching> WorkspaceInfoManager::MatchingTrackedWorkspaces(
    const Context& ctx, const fs::Path& path) const {
  Matching m;
  m.workspaces = MatchingTrackedWorkspacesForDeleted(path);
  // Outside every workspace: answered without touching the disk.
  if (m.workspaces.empty()) return m;
  Result<fs::FileInfo> st = path.Stat(ctx);
  if (!st.ok()) return errors::WithStack(st.error());
  m.info = FileDetail{st->size, st->mod_time, st->IsDir()};
  if (ignore_->ShouldIgnore(ctx, path, st->IsDir())) m.workspaces.clear();
  return m;
}

const WorkspaceInfoManager::Registered* WorkspaceInfoManager::registered(
    const InternedUri& workspace) const {
  auto it = workspace_to_repository_.find(workspace->String());
  return it == workspace_to_repository_.end() ? nullptr : &it->second;
}

std::vector<std::string> WorkspaceInfoManager::RegisteredUris() const {
  std::vector<std::string> out;
  for (const auto& [uri, entry] : workspace_to_repository_) out.push_back(uri);
  return out;
}

void WorkspaceInfoManager::SendFileUpdateToListeners(
    const Context& ctx, const fs::Path& file, const WorkspaceInfo& info,
    const std::vector<InternedUri>& workspaces) const {
  for (const WorkspaceListenerPtr& l : SnapshotListeners()) {
    if (Error err = l->UpdateFile(ctx, UpdateFileEvent{info, WorkspaceFile{workspaces, file}})) {
      errorreport::ReportErrorContext(ctx, err);
    }
  }
}

void WorkspaceInfoManager::SendFileCreateToListeners(
    const Context& ctx, const fs::Path& file, const WorkspaceInfo& info,
    const std::vector<InternedUri>& workspaces) const {
  for (const WorkspaceListenerPtr& l : SnapshotListeners()) {
    if (Error err = l->CreateFile(ctx, CreateFileEvent{info, WorkspaceFile{workspaces, file}})) {
      errorreport::ReportErrorContext(ctx, err);
    }
  }
}

void WorkspaceInfoManager::SendFileDeleteToListeners(
    const Context& ctx, const fs::Path& file, const WorkspaceInfo& info,
    const std::vector<InternedUri>& workspaces) const {
  for (const WorkspaceListenerPtr& l : SnapshotListeners()) {
    if (Error err = l->DeleteFile(ctx, DeleteFileEvent{info, WorkspaceFile{workspaces, file}})) {
      errorreport::ReportErrorContext(ctx, err);
    }
  }
}

void WorkspaceInfoManager::UnsafeGetWorkspaceFiles(
    absl::FunctionRef<bool(const fs::Uri&, const WorkspaceFileInfo&)> visit) const {
  absl::Time start = absl::Now();
  {
    absl::ReaderMutexLock l(&mu_);
    workspace_file_map_.ForEach(
        [&](const radix::UriNode<WorkspaceFileInfo>& n) { return visit(n.Key(), n.Value()); }, {});
  }
  log::V(2).Infof("UnsafeGetWorkspaceFiles() took %s", absl::FormatDuration(absl::Now() - start));
}

void WorkspaceInfoManager::UnsafeGetWorkspaceDirectories(
    absl::FunctionRef<bool(const fs::Uri&, const WorkspaceDirInfo&)> visit) const {
  absl::Time start = absl::Now();
  {
    absl::ReaderMutexLock l(&mu_);
    std::vector<fs::Uri> roots;
    roots.reserve(workspace_to_repository_.size());
    for (const auto& [uri, entry] : workspace_to_repository_) roots.push_back(*entry.uri);
    ComputeDirectories(roots, file_system_, workspace_file_map_, visit);
  }
  log::V(2).Infof("UnsafeGetWorkspaceDirectories() took %s",
                  absl::FormatDuration(absl::Now() - start));
}

}  // namespace hov::workspace_manager
