// How the manager reacts to single files: tracking requests for open files,
// editor saves and batches of file-change notifications.

#include <algorithm>
#include <utility>

#include "absl/strings/str_join.h"
#include "base/errors/wrap.h"
#include "base/log/log.h"
#include "fs/errors.h"
#include "fs/fsutil/hidden.h"
#include "fs/workspace_manager/manager/workspace_manager.h"
#include "utils/errorreport/errorreport.h"
#include "vcs/repository.h"

namespace hov::workspace_manager {
namespace {

bool IsIgnoreFileName(std::string_view name) {
  return name == ".hovermantleignore" || name == ".gitignore";
}

bool IsRepositoryConfigName(std::string_view name) {
  return std::find(vcs::kTrevoxaYamlNames.begin(), vcs::kTrevoxaYamlNames.end(), name) !=
         vcs::kTrevoxaYamlNames.end();
}

}  // namespace

Error WorkspaceInfoManager::StartTrackingPath(const Context& ctx, const fs::Path& file,
                                              std::string_view reason) {
  if (!enable_file_indexing_) return Error();
  std::vector<InternedUri> holders;
  FileDetail info;
  {
    absl::ReaderMutexLock l(&mu_);
    if (workspace_file_map_.ContainsKey(file.Uri())) {
      log::V(3).InfoContextf(ctx, "Already tracking path %v (attempted reason: %s)", file, reason);
      return Error();
    }
    Result<Matching> m = MatchingTrackedWorkspaces(ctx, file);
    if (!m.ok()) return m.error();
    if (m->workspaces.empty()) {
      if (log::V(2)) {
        log::V(2).InfoContextf(ctx,
                               "Not tracking path %v due to no matching "
                               "workspaces (attempted reason: %s)",
                               file, reason);
        log::V(2).InfoContextf(ctx, "Possible workspaces: %v",
                               "[" + absl::StrJoin(RegisteredUris(), " ") + "]");
      }
      return Error();
    }
    holders = std::move(m->workspaces);
    info = m->info;
  }
  if (info.is_dir) {
    log::V(2).InfoContextf(
        ctx, "Not tracking path %v since it's a directory (attempted reason: %s)", file, reason);
    return Error();
  }
  radix::UriSet added;
  {
    absl::MutexLock l(&mu_);
    added = TrackPathWithKnownWorkspacesAndCachedFileInfo(ctx, file, info);
  }
  if (added.Size() == 0) {
    // Another task tracked it between our two locks.
    log::V(3).InfoContextf(ctx, "Already tracking path %v (attempted reason: %s)", file, reason);
    return Error();
  }
  log::V(2).InfoContextf(ctx, "Starting to track path %v (reason: %s)", file, reason);
  WorkspaceInfos infos = GetWorkspaceInfos();
  for (const InternedUri& w : holders) {
    auto [winfo, ok] = infos.Get(w->String());
    if (ok) SendFileUpdateToListeners(ctx, file, winfo, holders);
  }
  return Error();
}

Error WorkspaceInfoManager::ManuallyIndicateFileCreatedOrEdited(const Context& ctx,
                                                                const fs::Path& file) {
  if (!enable_file_indexing_) return Error();
  std::vector<InternedUri> holders;
  {
    absl::ReaderMutexLock l(&mu_);
    holders = MatchingTrackedWorkspacesGivenIsDir(ctx, file, false);
  }
  WorkspaceInfos infos = GetWorkspaceInfos();
  for (const InternedUri& w : holders) {
    auto [winfo, ok] = infos.Get(w->String());
    if (ok) SendFileUpdateToListeners(ctx, file, winfo, holders);
  }
  return Error();
}

Error WorkspaceInfoManager::DidChangeWatchedFiles(
    const Context& ctx, const file_watcher::DidChangeWatchedFilesParams& params) {
  if (params.Changes.size() > kMaxChangesWithoutWarning) {
    log::WarningContextf(ctx, "Too many changes in DidChangeWatchedFiles: %d",
                         params.Changes.size());
  }
  for (const file_watcher::FileEvent& change : params.Changes) HandleChange(ctx, change);
  return Error();
}

void WorkspaceInfoManager::HandleChange(const Context& ctx, const file_watcher::FileEvent& change) {
  Result<fs::Path> parsed = fs::PathFromURIStringAndFS(change.Uri.String(), file_system_);
  if (!parsed.ok()) return;
  absl::ReleasableMutexLock lock(&mu_);
  std::string name = parsed->Name();
  // Caches first, so that the change itself is judged by the new rules.
  if (IsIgnoreFileName(name)) ignore_->InvalidateIgnoreFile(*parsed);
  if (IsRepositoryConfigName(name)) {
    vcs_cache_->InvalidatePath(*parsed);
    InvalidateSharedVcsCachePath(*parsed);
    for (auto& [uri, entry] : workspace_to_repository_) {
      Result<vcs::RepositoryPtr> repo = RepositoryForDir(ctx, entry.folder);
      if (!repo.ok()) {
        errorreport::ReportErrorContext(ctx, repo.error());
        continue;
      }
      entry.repo = *std::move(repo);
    }
  }
  if (!enable_file_indexing_) return;
  Result<fs::Path> path = SafePathFromURI(change.Uri.String(), file_system_);
  if (!path.ok()) return;

  if (change.Type == file_watcher::kFileDeleted) {
    std::vector<InternedUri> holders = MatchingTrackedWorkspacesForDeleted(*path);
    if (holders.empty()) return;
    const Registered* first = registered(holders.front());
    if (first == nullptr || fs::ShouldIgnoreFromPathComponents(*path, first->folder)) return;
    WorkspaceInfo info = NewWorkspaceInfo(first->repo, first->folder);
    radix::UriSet removed = UntrackPath(path->Uri());
    lock.Release();
    removed.ForEach(
        [&](const radix::UriNode<radix::Empty>& n) {
          Result<fs::Path> gone = fs::PathFromURIStringAndFS(n.KeyBytes(), file_system_);
          if (gone.ok()) SendFileDeleteToListeners(ctx, *gone, info, holders);
          return true;
        },
        {});
    return;
  }

  Result<Matching> m = MatchingTrackedWorkspaces(ctx, *path);
  if (!m.ok()) {
    lock.Release();
    // A file gone again before we looked is not worth a report.
    if (!Is(m.error(), fs::ErrNotExist)) errorreport::ReportErrorContext(ctx, m.error());
    return;
  }
  if (m->workspaces.empty()) return;
  const Registered* first = registered(m->workspaces.front());
  if (first == nullptr || fs::ShouldIgnoreFromPathComponents(*path, first->folder)) return;
  WorkspaceInfo info = NewWorkspaceInfo(first->repo, first->folder);
  radix::UriSet added = TrackPathWithKnownWorkspacesAndCachedFileInfo(ctx, *path, m->info);
  lock.Release();
  if (change.Type == file_watcher::kFileChanged) {
    SendFileUpdateToListeners(ctx, *path, info, m->workspaces);
    return;
  }
  if (!m->info.is_dir) {
    SendFileCreateToListeners(ctx, *path, info, m->workspaces);
    return;
  }
  added.ForEach(
      [&](const radix::UriNode<radix::Empty>& n) {
        Result<fs::Path> file = fs::PathFromURIStringAndFS(n.KeyBytes(), file_system_);
        if (file.ok()) SendFileCreateToListeners(ctx, *file, info, m->workspaces);
        return true;
      },
      {});
}

}  // namespace hov::workspace_manager
