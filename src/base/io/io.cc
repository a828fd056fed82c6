#include "base/io/io.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

namespace hov::io {
namespace {

Error FdError(std::string_view op, const std::string& name, int fd, int errnum) {
  return NewPathError(std::string(op), name.empty() ? "fd " + std::to_string(fd) : name,
                      Errno(errnum));
}

Result<size_t> WriteFd(int fd, const std::string& name, std::string_view p) {
  size_t done = 0;
  while (done < p.size()) {
    ssize_t n = ::write(fd, p.data() + done, p.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FdError("write", name, fd, errno);
    }
    if (n == 0) return Error(ErrShortWrite);
    done += static_cast<size_t>(n);
  }
  return done;
}

Result<size_t> ReadFd(int fd, const std::string& name, std::span<char> p) {
  if (p.empty()) return size_t{0};
  for (;;) {
    ssize_t n = ::read(fd, p.data(), p.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return FdError("read", name, fd, errno);
    }
    if (n == 0) return Error(ErrEOF);
    return static_cast<size_t>(n);
  }
}

class DiscardWriter final : public Writer {
 public:
  Result<size_t> Write(std::string_view p) override { return p.size(); }
};

}  // namespace

FdWriter::FdWriter(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
Result<size_t> FdWriter::Write(std::string_view p) { return WriteFd(fd_, name_, p); }

FdReader::FdReader(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
Result<size_t> FdReader::Read(std::span<char> p) { return ReadFd(fd_, name_, p); }

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

Result<size_t> File::Read(std::span<char> p) {
  if (fd_ < 0) return NewPathError("read", name_, ErrClosed);
  return ReadFd(fd_, name_, p);
}

Result<size_t> File::Write(std::string_view p) {
  if (fd_ < 0) return NewPathError("write", name_, ErrClosed);
  return WriteFd(fd_, name_, p);
}

Error File::Close() {
  if (fd_ < 0) return NewPathError("close", name_, ErrClosed);
  int fd = fd_;
  fd_ = -1;
  // close() releases the descriptor even when it reports EINTR; retrying could close a
  // descriptor another thread just opened.
  if (::close(fd) != 0 && errno != EINTR) return FdError("close", name_, fd, errno);
  return nullptr;
}

Result<size_t> StringReader::Read(std::span<char> p) {
  if (pos_ >= s_.size()) return Error(ErrEOF);
  size_t n = std::min(p.size(), s_.size() - pos_);
  std::memcpy(p.data(), s_.data() + pos_, n);
  pos_ += n;
  return n;
}

Writer& Discard() {
  static DiscardWriter* w = new DiscardWriter();
  return *w;
}

Result<std::string> ReadAll(Reader& r) {
  std::string out;
  size_t len = 0;
  out.resize(512);
  for (;;) {
    if (len == out.size()) out.resize(out.size() * 2);
    Result<size_t> n = r.Read(std::span<char>(out.data() + len, out.size() - len));
    if (!n.ok()) {
      if (n.error() == ErrEOF) break;
      return n.error();
    }
    len += *n;
  }
  out.resize(len);
  return out;
}

Result<size_t> WriteString(Writer& w, std::string_view s) { return w.Write(s); }

Result<int64_t> Copy(Writer& dst, Reader& src) {
  char buf[32 * 1024];
  int64_t total = 0;
  for (;;) {
    Result<size_t> n = src.Read(buf);
    if (!n.ok()) {
      if (n.error() == ErrEOF) return total;
      return n.error();
    }
    if (*n == 0) continue;
    Result<size_t> w = dst.Write(std::string_view(buf, *n));
    if (!w.ok()) return w.error();
    if (*w != *n) return Error(ErrShortWrite);
    total += static_cast<int64_t>(*n);
  }
}

}  // namespace hov::io
