// Byte streams: the reader/writer/closer interfaces every module passes around, file-descriptor
// and in-memory implementations, and the copy helpers built on them.
//
// The (count, error) pairs of the original interfaces become Result<size_t>; a short write is
// reported as an error (ErrShortWrite) and a reader reports the end of its data with ErrEOF
// (never together with data: a Read that returns bytes returns them as a value).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/errors/errors.h"

namespace hov::io {

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of p or returns an error.
  virtual Result<size_t> Write(std::string_view p) = 0;
};

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to p.size() bytes into p. Returns the number read (> 0 unless p is empty), or
  // ErrEOF when no more data will come, or another error.
  virtual Result<size_t> Read(std::span<char> p) = 0;
};

class Closer {
 public:
  virtual ~Closer() = default;
  virtual Error Close() = 0;
};

class ReadCloser : public Reader, public Closer {};
class WriteCloser : public Writer, public Closer {};

// Writes to a file descriptor it does not own (it never closes it). Retries after EINTR and
// partial writes. Errors read "write <name>: <errno text>".
class FdWriter : public Writer {
 public:
  explicit FdWriter(int fd, std::string name = "");
  Result<size_t> Write(std::string_view p) override;
  int fd() const { return fd_; }

 private:
  int fd_;
  std::string name_;
};

// Reads from a file descriptor it does not own. Errors read "read <name>: <errno text>".
class FdReader : public Reader {
 public:
  explicit FdReader(int fd, std::string name = "");
  Result<size_t> Read(std::span<char> p) override;
  int fd() const { return fd_; }

 private:
  int fd_;
  std::string name_;
};

// An owned descriptor usable as reader, writer and closer (pipe ends, opened files). Closing
// twice returns ErrClosed; the destructor closes it when still open.
class File : public Reader, public Writer, public Closer {
 public:
  explicit File(int fd, std::string name = "") : fd_(fd), name_(std::move(name)) {}
  ~File() override;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  Result<size_t> Read(std::span<char> p) override;
  Result<size_t> Write(std::string_view p) override;
  Error Close() override;
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

 private:
  int fd_;
  std::string name_;
};

// Accumulates everything written.
class StringWriter : public Writer {
 public:
  Result<size_t> Write(std::string_view p) override {
    buf_.append(p);
    return p.size();
  }
  const std::string& str() const { return buf_; }
  std::string Take() { return std::move(buf_); }
  void Reset() { buf_.clear(); }

 private:
  std::string buf_;
};

// Reads from a string it owns.
class StringReader : public Reader {
 public:
  explicit StringReader(std::string s) : s_(std::move(s)) {}
  Result<size_t> Read(std::span<char> p) override;

 private:
  std::string s_;
  size_t pos_ = 0;
};

// A writer that accepts and drops everything (shared, stateless).
Writer& Discard();

// Reads until ErrEOF; ErrEOF itself is not an error here.
Result<std::string> ReadAll(Reader& r);

// Writes s to w.
Result<size_t> WriteString(Writer& w, std::string_view s);

// Copies from src to dst until ErrEOF; returns the number of bytes copied.
Result<int64_t> Copy(Writer& dst, Reader& src);

}  // namespace hov::io
