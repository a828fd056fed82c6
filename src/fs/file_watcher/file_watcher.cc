#include "fs/file_watcher/file_watcher.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/errors/wrap.h"
#include "base/log/log.h"
#include "base/sync/select.h"
#include "base/task/task.h"
#include "fs/errors.h"
#include "fs/file_watcher/file_watcher_default.h"
#include "fs/fsutil/fsutil.h"
#include "fs/fsutil/hidden.h"
#include "fs/walk/walk.h"
#include "gitignore/gitignore.h"
#include "utils/errorreport/errorreport.h"

namespace hov::file_watcher {

Workspace FindWorkspaceInfo(const Context& ctx, const fs::FileSystemPtr& file_system,
                            const fs::Path& workspace) {
  Workspace w;
  w.GitRoot = fs::FindGitRoot(ctx, workspace);
  w.git_ignores.push_back(gitignore::NewRepository(w.GitRoot));
  w.git_ignores.push_back(gitignore::NewRepositoryWithFile(w.GitRoot, ".hovermantleignore"));
  return w;
}

Result<std::shared_ptr<FileWatcher>> NewFileWatcherDefault(
    fs::FileSystemPtr file_system, std::vector<std::shared_ptr<FileListener>> listeners,
    int dir_limit) {
  if (file_system == nullptr) return errors::Newf("fileSystem cannot be nil");
  auto watcher = Notifier::New();
  if (!watcher.ok()) return errors::WithStack(watcher.error());
  return std::shared_ptr<FileWatcher>(std::make_shared<FileWatcherDefault>(
      std::move(file_system), std::move(*watcher), std::move(listeners), dir_limit));
}

FileWatcherDefault::FileWatcherDefault(fs::FileSystemPtr file_system,
                                       std::unique_ptr<Notifier> watcher,
                                       std::vector<std::shared_ptr<FileListener>> listeners,
                                       int dir_limit)
    : file_system_(std::move(file_system)),
      watcher_(std::move(watcher)),
      listeners_(std::move(listeners)),
      dir_limit_(dir_limit) {}

FileWatcherDefault::~FileWatcherDefault() { Shutdown(); }

int FileWatcherDefault::CurrDirCount() const {
  absl::MutexLock l(&mu_);
  return curr_dir_count_;
}

int FileWatcherDefault::WatchCount(const fs::Uri& dir) const {
  absl::MutexLock l(&mu_);
  auto it = workspace_count_per_dir_.find(dir.String());
  return it == workspace_count_per_dir_.end() ? 0 : it->second;
}

Error FileWatcherDefault::AddTrackedWorkspace(const Context& ctx, const fs::Uri& workspace,
                                              bool do_not_watch) {
  auto path = fs::PathFromURIStringAndFS(workspace.String(), file_system_);
  if (!path.ok()) return errors::WithStack(path.error());
  Workspace info = FindWorkspaceInfo(ctx, file_system_, *path);
  {
    absl::MutexLock l(&mu_);
    workspace_info_[workspace.String()] = std::move(info);
  }
  for (const auto& listener : listeners_) {
    if (Error err = listener->AddWorkspaceFolder(ctx, workspace)) {
      return errors::WithStack(err);
    }
  }
  if (do_not_watch) {
    log::WarningContextf(ctx, "not watching files for changes.");
    return Error();
  }
  if (Error err = AddWatches(ctx, workspace, &workspace)) return errors::WithStack(err);
  return Error();
}

Error FileWatcherDefault::RemoveTrackedWorkspace(const Context& ctx, const fs::Uri& workspace) {
  for (const auto& listener : listeners_) {
    Error err = listener->RemoveWorkspaceFolder(ctx, workspace);
    if (err && !Is(err, fs::ErrPathNotTracked)) return errors::WithStack(err);
  }
  if (Error err = RemoveWatches(ctx, workspace, &workspace)) return errors::WithStack(err);
  absl::MutexLock l(&mu_);
  workspace_info_.erase(workspace.String());
  return Error();
}

Result<bool> FileWatcherDefault::ShouldSkip(const Context& ctx, const fs::Uri& workspace,
                                            const fs::Path& dir) {
  auto folder = fs::PathFromURIStringAndFS(workspace.String(), file_system_);
  if (!folder.ok()) return errors::WithStack(folder.error());
  if (fs::ShouldIgnoreFromPathComponents(dir, *folder)) return true;
  absl::MutexLock l(&mu_);
  auto it = workspace_info_.find(workspace.String());
  if (it == workspace_info_.end()) return errors::Newf("workspace not found");
  for (const auto& rules : it->second.git_ignores) {
    auto rel = fs::Rel(it->second.GitRoot, dir);
    if (!rel.ok()) return errors::WithStack(rel.error());
    if (rules->Relative(ctx, *rel, /*is_dir=*/true)) return true;
  }
  return false;
}

Error FileWatcherDefault::AddWatch(const fs::Path& dir) {
  auto local = dir.LocalPath();
  if (!local.ok()) return local.error();
  std::string key = dir.UriString();
  absl::MutexLock l(&mu_);
  if (dir_limit_ > 0 && curr_dir_count_ == dir_limit_) return ErrFileLimitReached;
  int& count = workspace_count_per_dir_[key];
  if (count == 0) {
    if (Error err = watcher_->Add(*local)) {
      workspace_count_per_dir_.erase(key);
      return errorreport::UnredactError(err);
    }
    ++curr_dir_count_;
  }
  ++count;
  return Error();
}

Error FileWatcherDefault::RemoveWatch(const fs::Path& dir) {
  auto local = dir.LocalPath();
  if (!local.ok()) return errors::WithStack(local.error());
  absl::MutexLock l(&mu_);
  auto it = workspace_count_per_dir_.find(dir.UriString());
  if (it == workspace_count_per_dir_.end()) return Error();
  if (--it->second > 0) return Error();
  --curr_dir_count_;
  workspace_count_per_dir_.erase(it);
  if (Error err = watcher_->Remove(*local)) return errorreport::UnredactError(err);
  return Error();
}

Error FileWatcherDefault::AddWatches(const Context& ctx, const fs::Uri& dir_uri,
                                     const fs::Uri* workspace) {
  auto root = fs::PathFromURIStringAndFS(dir_uri.String(), file_system_);
  if (!root.ok()) return errors::WithStack(root.error());
  auto info = root->Stat(ctx);
  if (!info.ok()) return errors::WithStack(info.error());
  if (!info->IsDir()) return fs::ErrNotDir;

  Error err = fs::WalkDir(
      ctx, *root, [&](const fs::Path& p, const fs::DirEntry* entry, const Error& walk_err) {
        if (walk_err) return walk_err;
        if (entry == nullptr || !entry->IsDir()) return Error();
        if (workspace != nullptr) {
          auto skip = ShouldSkip(ctx, *workspace, p);
          if (!skip.ok()) return skip.error();
          if (*skip) return Error(fs::SkipDir);
        } else {
          std::vector<std::string> workspaces;
          {
            absl::MutexLock l(&mu_);
            workspaces.reserve(workspace_info_.size());
            for (const auto& [uri, w] : workspace_info_) workspaces.push_back(uri);
          }
          bool skip_all = true;
          for (const auto& ws : workspaces) {
            auto skip = ShouldSkip(ctx, fs::Uri(ws), p);
            if (!skip.ok()) return skip.error();
            if (!*skip) {
              skip_all = false;
              break;
            }
          }
          if (skip_all) return Error(fs::SkipDir);
        }
        Error add = AddWatch(p);
        if (Is(add, ErrFileLimitReached)) return Error(fs::SkipAll);
        return add;
      });
  if (err) return errors::WithStack(err);
  return Error();
}

Error FileWatcherDefault::RemoveWatches(const Context& ctx, const fs::Uri& dir_uri,
                                        const fs::Uri* workspace) {
  auto root = fs::PathFromURIStringAndFS(dir_uri.String(), file_system_);
  if (!root.ok()) return errors::WithStack(root.error());
  auto info = root->Stat(ctx);
  if (!info.ok() && !Is(info.error(), fs::ErrNotExist)) return errors::WithStack(info.error());
  if (info.ok() && !info->IsDir()) return fs::ErrNotDir;

  std::vector<fs::Path> dirs;
  if (info.ok()) {
    Error err = fs::WalkDir(
        ctx, *root, [&](const fs::Path& p, const fs::DirEntry* entry, const Error& walk_err) {
          if (walk_err) return walk_err;
          if (entry != nullptr && entry->IsDir()) dirs.push_back(p);
          return Error();
        });
    if (err) return errors::WithStack(err);
  } else {
    // The tree is gone: what the notifier still lists below it is what was watched there.
    std::vector<std::string> watched = watcher_->WatchList();
    std::sort(watched.begin(), watched.end());
    for (const auto& name : watched) {
      auto p = fs::AbsolutePath(name, file_system_);
      if (!p.ok()) return errors::WithStack(p.error());
      if (p->IsRelativeTo(*root)) dirs.push_back(std::move(*p));
    }
  }
  for (const auto& d : dirs) {
    if (workspace != nullptr) {
      auto skip = ShouldSkip(ctx, *workspace, d);
      if (!skip.ok()) return skip.error();
      if (*skip) continue;
    }
    if (Error err = RemoveWatch(d)) return errors::WithStack(err);
  }
  return Error();
}

void FileWatcherDefault::ListenAndForwardEvents(const Context& ctx) {
  wg_.Add(1);
  task::Go("file-watcher", [this] {
    forward();
    wg_.Done();
  });
}

void FileWatcherDefault::forward() {
  Channel<OsEvent> events = watcher_->Events();
  while (true) {
    std::optional<OsEvent> ev;
    bool stop = false;
    Select({OnRecv(shutdown_ch_, [&] { stop = true; }),
            OnRecv(events, [&](std::optional<OsEvent> e) {
              if (!e) stop = true;
              ev = std::move(e);
            })});
    if (stop) return;
    handle(*ev);
  }
}

Error LocalPathError(Error cause, std::string_view name) {
  return errors::Wrapf(std::move(cause), "cannot convert %s to local path", name);
}

void FileWatcherDefault::handle(const OsEvent& ev) {
  if (ev.name.empty() || ev.name.back() == '~') {
    log::Errorf("skipping empty or temp file: %s", ev.name);
    return;
  }
  // Listener calls are not tied to whoever started the task.
  Context ctx = Context::Background();
  auto path = fs::AbsolutePath(ev.name, file_system_);
  if (!path.ok()) {
    errorreport::ReportError(LocalPathError(path.error(), ev.name));
    return;
  }
  fs::Uri uri = path->Uri();
  DidChangeWatchedFilesParams params;
  switch (ev.op) {
    case Op::kCreate: {
      Error err = AddWatches(ctx, uri, nullptr);
      if (err && !Is(err, fs::ErrNotDir)) {
        log::Errorf("failed to watch path %s: %v", path->DisplayString(), err);
        return;
      }
      params.Changes.push_back(FileEvent{kFileCreated, uri});
      break;
    }
    case Op::kWrite:
      params.Changes.push_back(FileEvent{kFileChanged, uri});
      break;
    case Op::kRemove:
    case Op::kRename: {
      Error err = RemoveWatches(ctx, uri, nullptr);
      if (err && !Is(err, fs::ErrNotDir)) {
        log::Errorf("failed to unwatch path %s: %v", path->DisplayString(), err);
        return;
      }
      params.Changes.push_back(FileEvent{kFileDeleted, uri});
      break;
    }
    case Op::kChmod:
      break;
  }
  for (const auto& listener : listeners_) {
    if (Error err = listener->DidChangeWatchedFiles(ctx, params)) {
      errorreport::ReportErrorContext(ctx, err);
    }
  }
}

void FileWatcherDefault::Shutdown() {
  {
    absl::MutexLock l(&shutdown_mu_);
    if (shut_down_) return;
    shut_down_ = true;
  }
  (void)watcher_->Close();
  shutdown_ch_.Fire();
  wg_.Wait();
}

}  // namespace hov::file_watcher
