// Presence locks: whether a named thing (a conversation, by id) is open in another process of
// this program on the same machine. The process that has it open holds an exclusive advisory
// whole-file lock on "<name>.lock" in the "presence" directory of the application data
// directory. The kernel drops the lock when the process ends, so a crash never leaves a stale
// lock behind.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors/errors.h"
#include "fs/filesystem.h"

namespace hov::presence {

// Another process holds the lock.
HOV_SENTINEL_ERROR(ErrHeldElsewhere, "presence: held by another process");

// An open lock file holding the exclusive lock. Destroying it releases the lock as Release does.
class LockFile {
 public:
  explicit LockFile(int fd) : fd_(fd) {}
  ~LockFile();
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The display form of "presence" under fs's application data directory; nullopt when fs is null
// or cannot tell its data directory (logged as a warning) or that directory is empty.
std::optional<std::string> DirPath(const fs::FileSystemPtr& fs);

// The lock file of a name: "<presence dir>/<name>.lock". The name is used unchanged, so a name
// that could leave the presence directory or cut the path short (one holding "/" or a NUL byte)
// has no lock file.
std::optional<std::string> LockPath(const fs::FileSystemPtr& fs, std::string_view name);

// Opens (creating with mode 0600) and locks the file without waiting. The directory must exist.
// A lock held through another open file description fails with ErrHeldElsewhere.
Result<std::unique_ptr<LockFile>> Acquire(const std::string& lock_path);

// Unlocks and closes; null is ignored.
void Release(std::unique_ptr<LockFile> file);

// Whether another holder has the name's lock. Never fails: every problem reads as "not held",
// and a missing lock file is not created.
bool HeldElsewhere(const fs::FileSystemPtr& fs, std::string_view name);

}  // namespace hov::presence
