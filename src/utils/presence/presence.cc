#include "utils/presence/presence.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <utility>

#include "base/log/log.h"
#include "fs/path.h"

namespace hov::presence {
namespace {

int OpenNoIntr(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Takes the exclusive lock without waiting; ErrHeldElsewhere when someone else holds it.
Error TryLock(int fd, const std::string& path) {
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return Error();
  if (errno == EWOULDBLOCK) return ErrHeldElsewhere;
  return NewPathError("flock", path, Errno(errno));
}

}  // namespace

LockFile::~LockFile() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);  // closing would drop it too; unlocking first keeps the order explicit
  ::close(fd_);
}

std::optional<std::string> DirPath(const fs::FileSystemPtr& fs) {
  if (fs == nullptr) return std::nullopt;
  Result<fs::Path> dir = fs->AppDataDir();
  if (!dir.ok()) {
    log::Warningf("presence: cannot resolve app data dir: %v", dir.error());
    return std::nullopt;
  }
  // Join needs a file system; a directory without one is as unusable as an empty one.
  if (dir->GetFS() == nullptr || dir->RawPath().empty()) return std::nullopt;
  return dir->Join("presence").DisplayString();
}

std::optional<std::string> LockPath(const fs::FileSystemPtr& fs, std::string_view name) {
  // Names are conversation ids and may come from requests: one with a separator would name a
  // file outside the presence directory, one with a NUL would be cut short by open(2).
  if (name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    return std::nullopt;
  }
  std::optional<std::string> dir = DirPath(fs);
  if (!dir) return std::nullopt;
  dir->push_back('/');
  dir->append(name);
  dir->append(".lock");
  return dir;
}

Result<std::unique_ptr<LockFile>> Acquire(const std::string& lock_path) {
  int fd = OpenNoIntr(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return NewPathError("open", lock_path, Errno(errno));
  auto file = std::make_unique<LockFile>(fd);
  if (Error err = TryLock(fd, lock_path)) return err;  // file's destructor closes it
  return file;
}

void Release(std::unique_ptr<LockFile> file) { file.reset(); }

bool HeldElsewhere(const fs::FileSystemPtr& fs, std::string_view name) {
  if (name.empty()) return false;
  std::optional<std::string> path = LockPath(fs, name);
  if (!path) return false;
  int fd = OpenNoIntr(path->c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return false;
  LockFile probe(fd);  // unlocks and closes on the way out
  Error err = TryLock(fd, *path);
  return err && ErrHeldElsewhere == err;
}

}  // namespace hov::presence
