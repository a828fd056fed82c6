// The file watcher: watches every directory of each tracked workspace that the workspace's
// ignore files do not exclude, keeps the watches current as directories come and go, and
// forwards each change to its listeners (the workspace manager) as a batch of file events.
//
// The listener interface and the change records are shared with the editor bridge, which feeds
// the same listener from the editor's own watched-file notifications.
#pragma once

#include <memory>
#include <vector>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "fs/path.h"
#include "fs/uri.h"

namespace hov::gitignore {
class GitIgnore;
}

namespace hov::file_watcher {

enum FileChangeType : int {
  kFileCreated = 0,
  kFileChanged = 1,
  kFileDeleted = 2,
};

struct FileEvent {
  FileChangeType Type = kFileCreated;
  fs::Uri Uri;
};

struct DidChangeWatchedFilesParams {
  std::vector<FileEvent> Changes;  // in order of occurrence
};

// Receives workspace additions and removals and the file changes within them.
class FileListener {
 public:
  virtual ~FileListener() = default;
  virtual Error AddWorkspaceFolder(const Context& ctx, const fs::Uri& workspace) = 0;
  virtual Error DidChangeWatchedFiles(const Context& ctx,
                                      const DidChangeWatchedFilesParams& params) = 0;
  virtual Error ManuallyIndicateFileCreatedOrEdited(const Context& ctx, const fs::Path& file) = 0;
  virtual Error RemoveWorkspaceFolder(const Context& ctx, const fs::Uri& workspace) = 0;
};

class FileWatcher {
 public:
  virtual ~FileWatcher() = default;
  virtual Error AddTrackedWorkspace(const Context& ctx, const fs::Uri& workspace,
                                    bool do_not_watch) = 0;
  // Starts the forwarding task and returns at once.
  virtual void ListenAndForwardEvents(const Context& ctx) = 0;
  virtual Error RemoveTrackedWorkspace(const Context& ctx, const fs::Uri& workspace) = 0;
  // Closes the notification facility and waits for the forwarding task. Must not be called
  // from a listener (the forwarding task would wait on itself).
  virtual void Shutdown() = 0;
};

// Ends a watch walk quietly once the directory limit is reached.
HOV_SENTINEL_ERROR(ErrFileLimitReached, "file limit reached");

// The watcher's record of one tracked workspace: its git root and the ignore rules, based at
// that root, that decide which directories are not watched.
struct Workspace {
  fs::Path GitRoot;
  std::vector<std::shared_ptr<const gitignore::GitIgnore>> git_ignores;
};

Workspace FindWorkspaceInfo(const Context& ctx, const fs::FileSystemPtr& file_system,
                            const fs::Path& workspace);

// A watcher over file_system with fixed listeners. dir_limit caps the number of directories
// watched at once (0 or less: no cap).
Result<std::shared_ptr<FileWatcher>> NewFileWatcherDefault(
    fs::FileSystemPtr file_system, std::vector<std::shared_ptr<FileListener>> listeners,
    int dir_limit);

}  // namespace hov::file_watcher
