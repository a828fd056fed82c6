// The operating system's change notification for single directories (Linux inotify).
//
// A Notifier watches directories one by one (never recursively) and reports each change as the
// absolute entry name with one operation. A reader task drains the kernel queue and hands the
// events over in kernel order through Events(); the kernel's own errors (a queue overflow) go to
// Errors(), a small buffered queue that drops what nobody reads, so unread error reports never
// hold back event delivery.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/synchronization/mutex.h"
#include "base/errors/errors.h"
#include "base/sync/channel.h"
#include "base/sync/event.h"

namespace hov::file_watcher {

enum class Op : uint8_t {
  kCreate,
  kWrite,
  kRemove,
  kRename,  // the entry's old name after a move
  kChmod,   // attribute changes
};

struct OsEvent {
  std::string name;  // absolute path of the entry
  Op op = Op::kCreate;
};

class Notifier {
 public:
  // Opens the kernel facility and starts the reader task.
  static Result<std::unique_ptr<Notifier>> New();
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // Watches one directory (or file). Watching a path twice keeps one watch.
  Error Add(std::string_view path);
  // Drops the watch of path. A path whose watch the kernel already dropped (the directory was
  // deleted or unmounted) or that was never watched is not an error: it is unwatched either way.
  Error Remove(std::string_view path);
  // Every path added and not removed yet, including those whose directory has vanished.
  std::vector<std::string> WatchList() const;

  Channel<OsEvent> Events() const { return events_; }
  Channel<Error> Errors() const { return errors_; }

  // Stops the reader task and closes both queues (receivers then see them closed). Idempotent.
  Error Close();

 private:
  Notifier(int inotify_fd, int wake_fd);
  void ReadLoop();
  // Handles one raw record; returns false when the notifier is closing.
  bool Dispatch(int wd, uint32_t mask, std::string_view name);
  bool Deliver(OsEvent ev);

  struct Watch {
    int wd = -1;
    bool dropped = false;  // the kernel removed the watch (IN_IGNORED) before we did
  };

  const int fd_;
  const int wake_fd_;
  Channel<OsEvent> events_;
  Channel<Error> errors_;
  Event closing_;
  Event reader_done_;

  mutable absl::Mutex mu_;
  bool closed_ ABSL_GUARDED_BY(mu_) = false;
  absl::flat_hash_map<std::string, Watch> by_path_ ABSL_GUARDED_BY(mu_);
  absl::flat_hash_map<int, std::string> by_wd_ ABSL_GUARDED_BY(mu_);
};

}  // namespace hov::file_watcher
