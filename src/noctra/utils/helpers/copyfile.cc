#include "noctra/utils/helpers/copyfile.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>

namespace hov::noctra::utils {
namespace {

// Closes the descriptor when the scope ends, whatever path leaves it.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0) close(fd_);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

Error CopyData(int src_fd, const std::string& src, int dst_fd, const std::string& dst) {
  std::array<char, 64 * 1024> buf;
  for (;;) {
    ssize_t n = read(src_fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return NewPathError("read", src, Errno(errno));
    }
    if (n == 0) return Error();
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(dst_fd, buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return NewPathError("write", dst, Errno(errno));
      }
      done += w;
    }
  }
}

}  // namespace

Error CopyFile(const std::string& source, const std::string& destination) {
  const int src_fd = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (src_fd < 0) {
    return Errorf("open source: %w", NewPathError("open", source, Errno(errno)));
  }
  FdCloser src_closer(src_fd);

  const int dst_fd =
      open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (dst_fd < 0) {
    return Errorf("create destination: %w", NewPathError("open", destination, Errno(errno)));
  }

  Error result;
  if (Error copy_err = CopyData(src_fd, source, dst_fd, destination)) {
    // A partial copy must not look like a finished one to the next reader.
    if (unlink(destination.c_str()) != 0) {
      Error rm_err = NewPathError("remove", destination, Errno(errno));
      result = Errorf("copy data (and failed to remove partial file %s: %v): %w", destination,
                      rm_err, copy_err);
    } else {
      result = Errorf("copy data: %w", copy_err);
    }
  }
  if (close(dst_fd) != 0 && !result) {
    result = NewPathError("close", destination, Errno(errno));
  }
  return result;
}

}  // namespace hov::noctra::utils
