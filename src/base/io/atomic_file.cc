#include "base/io/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace hov::io {
namespace {

Error PathErr(const char* op, const std::string& path, int errnum) {
  return NewPathError(op, path, Errno(errnum));
}

}  // namespace

Error WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) return PathErr("open", path, EISDIR);

  // A unique name in the same directory (rename is only atomic within one file system). The
  // leading dot keeps it out of ordinary listings while it exists.
  static std::atomic<uint64_t> counter{0};
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = (dir == "." && slash == std::string::npos ? std::string() : dir + "/") + "." + base +
          ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
    if (fd < 0 && errno != EEXIST) return PathErr("open", tmp, errno);
  }
  if (fd < 0) return PathErr("open", tmp, EEXIST);

  auto fail = [&](const char* op, const std::string& name, int errnum) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return PathErr(op, name, errnum);
  };

  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write", tmp, errno);
    }
    done += static_cast<size_t>(n);
  }
  // The creation mode was filtered by the umask; the caller's mode is the one asked for.
  if (::fchmod(fd, mode & 07777) != 0) return fail("chmod", tmp, errno);
  if (::fsync(fd) != 0) return fail("sync", tmp, errno);
  int rc = ::close(fd);
  fd = -1;
  if (rc != 0 && errno != EINTR) return fail("close", tmp, errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return MakeError<LinkError>("rename", tmp, path, Errno(e));
  }
  // Make the rename itself durable.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return nullptr;
}

}  // namespace hov::io
