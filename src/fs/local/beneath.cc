#include "fs/local/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "fs/errors.h"
#include "fs/uri.h"

namespace hov::fs::local {
namespace {

// Set once openat2 answered ENOSYS (an old kernel, or a sandbox that filters it).
std::atomic<bool> g_no_openat2{false};

// Retries of openat2 when a rename elsewhere raced with its lookup (EAGAIN).
constexpr int kOpenat2Attempts = 8;

Error OpenError(std::string_view relative_path, int errnum) {
  return OsPathError("open", std::string(relative_path), errnum);
}

int ViaOpenat2(int root_dir, const std::string& path, int flags, mode_t mode) {
  struct open_how how = {};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC | O_NOFOLLOW);
  // openat2, unlike openat, refuses a mode without a file to create.
  how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  for (int attempt = 0;; ++attempt) {
    const long fd = ::syscall(SYS_openat2, root_dir, path.c_str(), &how, sizeof(how));
    if (fd >= 0) return static_cast<int>(fd);
    if ((errno != EAGAIN && errno != EINTR) || attempt + 1 == kOpenat2Attempts) return -1;
  }
}

// openat with O_NOFOLLOW reports a link at a directory component as ENOTDIR; say ELOOP, as
// openat2 does, so callers see one error for one cause.
int LinkOr(int dir, const std::string& name, int errnum) {
  struct stat st;
  if (errnum == ENOTDIR && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode)) {
    return ELOOP;
  }
  return errnum;
}

int ViaComponents(int root_dir, const std::string& path, int flags, mode_t mode) {
  int dir = root_dir;
  auto close_owned = [&] {
    if (dir != root_dir) ::close(dir);
  };
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    const std::string name = path.substr(start, slash == std::string::npos ? slash : slash - start);
    if (slash == std::string::npos) {
      const int fd = ::openat(dir, name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
      const int e = fd < 0 ? errno : 0;
      close_owned();
      errno = e;
      return fd;
    }
    const int next = ::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      const int e = LinkOr(dir, name, errno);
      close_owned();
      errno = e;
      return -1;
    }
    close_owned();
    dir = next;
    start = slash + 1;
  }
}

}  // namespace

Result<int> OpenBeneath(int root_dir, std::string_view relative_path, int flags, mode_t mode) {
  return internal::OpenBeneathWith(internal::BeneathMethod::kAuto, root_dir, relative_path, flags,
                                   mode);
}

namespace internal {

Result<int> OpenBeneathWith(BeneathMethod method, int root_dir, std::string_view relative_path,
                            int flags, mode_t mode) {
  if (relative_path.empty()) return OpenError(relative_path, ENOENT);
  // The kernel would read the text only up to a NUL byte: another path than the one judged.
  if (relative_path.find('\0') != std::string_view::npos) return OpenError(relative_path, EINVAL);
  // Without links ".." is plain text: cleaning it away first lets both methods refuse a climb
  // above the root the same way, before any lookup.
  const std::string path = CleanPath(relative_path);
  if (path.starts_with('/') || path == ".." || path.starts_with("../")) {
    return OpenError(relative_path, EXDEV);
  }
  if (method != BeneathMethod::kComponents && !g_no_openat2.load(std::memory_order_relaxed)) {
    const int fd = ViaOpenat2(root_dir, path, flags, mode);
    if (fd >= 0) return fd;
    if (errno != ENOSYS) return OpenError(relative_path, errno);
    if (method == BeneathMethod::kOpenat2) return OpenError(relative_path, ENOSYS);
    g_no_openat2.store(true, std::memory_order_relaxed);
  }
  if (method == BeneathMethod::kOpenat2) return OpenError(relative_path, ENOSYS);
  const int fd = ViaComponents(root_dir, path, flags, mode);
  if (fd < 0) return OpenError(relative_path, errno);
  return fd;
}

}  // namespace internal
}  // namespace hov::fs::local
