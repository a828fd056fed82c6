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

namespace hov::presence {

// Another process holds the lock.
HOV_SENTINEL_ERROR(ErrHeldElsewhere, "presence: held by another process");

// The one service of the file system that presence needs: where the application data lives.
// The pluggable file system implements it.
class AppDataDirSource {
 public:
  virtual ~AppDataDirSource() = default;
  // The application data directory as a local path text.
  virtual Result<std::string> AppDataDir() const = 0;
};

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

// The presence directory; nullopt when fs is null or cannot tell its data directory (logged as
// a warning) or that directory is empty.
std::optional<std::string> DirPath(const AppDataDirSource* fs);

// The lock file of a name: "<presence dir>/<name>.lock". The name is used unchanged.
std::optional<std::string> LockPath(const AppDataDirSource* fs, std::string_view name);

// Opens (creating with mode 0600) and locks the file without waiting. The directory must exist.
// A lock held through another open file description fails with ErrHeldElsewhere.
Result<std::unique_ptr<LockFile>> Acquire(const std::string& lock_path);

// Unlocks and closes; null is ignored.
void Release(std::unique_ptr<LockFile> file);

// Whether another holder has the name's lock. Never fails: every problem reads as "not held",
// and a missing lock file is not created.
bool HeldElsewhere(const AppDataDirSource* fs, std::string_view name);

}  // namespace hov::presence
