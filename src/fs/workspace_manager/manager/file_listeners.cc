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
  if (!enableFileIndexing_) return Error();
  std::vector<InternedUri> holders;
  fileDetail info;
  {
    absl::ReaderMutexLock l(&mu_);
    if (workspaceFileMap_.ContainsKey(file.Uri())) {
      log::V(3).InfoContextf(ctx, "Already tracking path %v (attempted reason: %s)", file, reason);
      return Error();
    }
    Result<Matching> m = matchingTrackedWorkspaces(ctx, file);
    if (!m.ok()) return m.error();
    if (m->workspaces.empty()) {
      if (log::V(2)) {
        log::V(2).InfoContextf(ctx,
                               "Not tracking path %v due to no matching "
                               "workspaces (attempted reason: %s)",
                               file, reason);
        log::V(2).InfoContextf(ctx, "Possible workspaces: %v",
                               "[" + absl::StrJoin(registeredUris(), " ") + "]");
      }
      return Error();
    }
    holders = std::move(m->workspaces);
    info = m->info;
  }
  if (info.isDir) {
    log::V(2).InfoContextf(
        ctx, "Not tracking path %v since it's a directory (attempted reason: %s)", file, reason);
    return Error();
  }
  radix::UriSet added;
  {
    absl::MutexLock l(&mu_);
    added = trackPathWithKnownWorkspacesAndCachedFileInfo(ctx, file, info);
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
    if (ok) sendFileUpdateToListeners(ctx, file, winfo, holders);
  }
  return Error();
}

Error WorkspaceInfoManager::ManuallyIndicateFileCreatedOrEdited(const Context& ctx,
                                                                const fs::Path& file) {
  if (!enableFileIndexing_) return Error();
  std::vector<InternedUri> holders;
  {
    absl::ReaderMutexLock l(&mu_);
    holders = matchingTrackedWorkspacesGivenIsDir(ctx, file, false);
  }
  WorkspaceInfos infos = GetWorkspaceInfos();
  for (const InternedUri& w : holders) {
    auto [winfo, ok] = infos.Get(w->String());
    if (ok) sendFileUpdateToListeners(ctx, file, winfo, holders);
  }
  return Error();
}

Error WorkspaceInfoManager::DidChangeWatchedFiles(
    const Context& ctx, const file_watcher::DidChangeWatchedFilesParams& params) {
  if (params.Changes.size() > kMaxChangesWithoutWarning) {
    log::WarningContextf(ctx, "Too many changes in DidChangeWatchedFiles: %d",
                         params.Changes.size());
  }
  for (const file_watcher::FileEvent& change : params.Changes) handleChange(ctx, change);
  return Error();
}

void WorkspaceInfoManager::handleChange(const Context& ctx, const file_watcher::FileEvent& change) {
  Result<fs::Path> parsed = fs::PathFromURIStringAndFS(change.Uri.String(), fileSystem_);
  if (!parsed.ok()) return;
  absl::ReleasableMutexLock lock(&mu_);
  std::string name = parsed->Name();
  // Caches first, so that the change itself is judged by the new rules.
  if (IsIgnoreFileName(name)) ignore_->InvalidateIgnoreFile(*parsed);
  if (IsRepositoryConfigName(name)) {
    vcsCache_->InvalidatePath(*parsed);
    InvalidateSharedVcsCachePath(*parsed);
    for (auto& [uri, entry] : workspaceToRepository_) {
      Result<vcs::RepositoryPtr> repo = repositoryForDir(ctx, entry.folder);
      if (!repo.ok()) {
        errorreport::ReportErrorContext(ctx, repo.error());
        continue;
      }
      entry.repo = *std::move(repo);
    }
  }
  if (!enableFileIndexing_) return;
  Result<fs::Path> path = SafePathFromURI(change.Uri.String(), fileSystem_);
  if (!path.ok()) return;

  if (change.Type == file_watcher::kFileDeleted) {
    std::vector<InternedUri> holders = matchingTrackedWorkspacesForDeleted(*path);
    if (holders.empty()) return;
    const Registered* first = registered(holders.front());
    if (first == nullptr || fs::ShouldIgnoreFromPathComponents(*path, first->folder)) return;
    WorkspaceInfo info = NewWorkspaceInfo(first->repo, first->folder);
    radix::UriSet removed = untrackPath(path->Uri());
    lock.Release();
    removed.ForEach(
        [&](const radix::UriNode<radix::Empty>& n) {
          Result<fs::Path> gone = fs::PathFromURIStringAndFS(n.KeyBytes(), fileSystem_);
          if (gone.ok()) sendFileDeleteToListeners(ctx, *gone, info, holders);
          return true;
        },
        {});
    return;
  }

  Result<Matching> m = matchingTrackedWorkspaces(ctx, *path);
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
  radix::UriSet added = trackPathWithKnownWorkspacesAndCachedFileInfo(ctx, *path, m->info);
  lock.Release();
  if (change.Type == file_watcher::kFileChanged) {
    sendFileUpdateToListeners(ctx, *path, info, m->workspaces);
    return;
  }
  if (!m->info.isDir) {
    sendFileCreateToListeners(ctx, *path, info, m->workspaces);
    return;
  }
  added.ForEach(
      [&](const radix::UriNode<radix::Empty>& n) {
        Result<fs::Path> file = fs::PathFromURIStringAndFS(n.KeyBytes(), fileSystem_);
        if (file.ok()) sendFileCreateToListeners(ctx, *file, info, m->workspaces);
        return true;
      },
      {});
}

}  // namespace hov::workspace_manager
