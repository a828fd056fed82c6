// FileWatcherDefault: the FileWatcher over the kernel's per-directory notification. Exposed for
// its tests; everyone else uses NewFileWatcherDefault.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/synchronization/mutex.h"
#include "base/sync/event.h"
#include "base/sync/waitgroup.h"
#include "fs/file_watcher/file_watcher.h"
#include "fs/file_watcher/inotify.h"

namespace hov::file_watcher {

class FileWatcherDefault final : public FileWatcher {
 public:
  FileWatcherDefault(fs::FileSystemPtr file_system, std::unique_ptr<Notifier> watcher,
                     std::vector<std::shared_ptr<FileListener>> listeners, int dir_limit);
  ~FileWatcherDefault() override;

  Error AddTrackedWorkspace(const Context& ctx, const fs::Uri& workspace,
                            bool do_not_watch) override;
  void ListenAndForwardEvents(const Context& ctx) override;
  Error RemoveTrackedWorkspace(const Context& ctx, const fs::Uri& workspace) override;
  void Shutdown() override;

  // For tests: how many directories are watched, and how many walks asked for one directory.
  int CurrDirCount() const;
  int WatchCount(const fs::Uri& dir) const;

 private:
  // Adds or removes the watches below a directory; with a workspace its own rules prune the
  // tree, without one a directory is skipped only when every recorded workspace skips it.
  Error AddWatches(const Context& ctx, const fs::Uri& dir, const fs::Uri* workspace);
  Error RemoveWatches(const Context& ctx, const fs::Uri& dir, const fs::Uri* workspace);
  Result<bool> ShouldSkip(const Context& ctx, const fs::Uri& workspace, const fs::Path& dir);
  Error AddWatch(const fs::Path& dir);
  Error RemoveWatch(const fs::Path& dir);
  void forward();
  void handle(const OsEvent& ev);

  const fs::FileSystemPtr file_system_;
  const std::unique_ptr<Notifier> watcher_;
  const std::vector<std::shared_ptr<FileListener>> listeners_;
  mutable absl::Mutex mu_;
  const int dir_limit_;
  int curr_dir_count_ ABSL_GUARDED_BY(mu_) = 0;
  absl::flat_hash_map<std::string, int> workspace_count_per_dir_ ABSL_GUARDED_BY(mu_);
  absl::flat_hash_map<std::string, Workspace> workspace_info_ ABSL_GUARDED_BY(mu_);
  Event shutdown_ch_;
  WaitGroup wg_;
  absl::Mutex shutdown_mu_;
  bool shut_down_ ABSL_GUARDED_BY(shutdown_mu_) = false;
};

// The report of an event path that has no local form. The path is the user's content, so it is
// part of the message but never a detail marked safe to show.
Error LocalPathError(Error cause, std::string_view name);

}  // namespace hov::file_watcher
