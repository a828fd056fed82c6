// Error node types of the platform layer: errno values, path/link/syscall wrappers and number
// parsing errors, with the Go texts other code and users see.
#pragma once

#include <span>
#include <string>

#include "base/errors/capabilities.h"
#include "base/errors/error.h"
#include "base/errors/sentinels.h"

namespace hov {

// A raw errno value (Go's syscall.Errno). Message is the C library's text in lower case
// ("no such file or directory"). Is maps ENOENT -> ErrNotExist, EEXIST/ENOTEMPTY -> ErrExist,
// EACCES/EPERM -> ErrPermission; Timeout() is true for ETIMEDOUT/EAGAIN-style errors.
class ErrnoError : public ErrorNode, public NetErrorish {
 public:
  explicit ErrnoError(int errnum) : errno_(errnum) {}
  std::string Message() const override;
  bool Is(const ErrorNode& target) const override;
  bool Timeout() const override;
  bool Temporary() const override;
  int errnum() const { return errno_; }

 private:
  int errno_;
};
Error Errno(int errnum);

// "op path: err" (Go's fs.PathError).
class PathError : public ErrorNode {
 public:
  PathError(std::string op, std::string path, Error err)
      : Op(std::move(op)), Path(std::move(path)), Err(std::move(err)) {}
  std::string Message() const override;
  std::span<const Error> Causes() const override;
  const std::string Op;
  const std::string Path;
  const Error Err;
};
Error NewPathError(std::string op, std::string path, Error err);

// "op old new: err" (Go's os.LinkError).
class LinkError : public ErrorNode {
 public:
  LinkError(std::string op, std::string old_path, std::string new_path, Error err)
      : Op(std::move(op)), Old(std::move(old_path)), New(std::move(new_path)), Err(std::move(err)) {}
  std::string Message() const override;
  std::span<const Error> Causes() const override;
  const std::string Op;
  const std::string Old;
  const std::string New;
  const Error Err;
};

// "syscall: err" (Go's os.SyscallError).
class SyscallError : public ErrorNode {
 public:
  SyscallError(std::string syscall, Error err) : Syscall(std::move(syscall)), Err(std::move(err)) {}
  std::string Message() const override;
  std::span<const Error> Causes() const override;
  const std::string Syscall;
  const Error Err;
};
// A SyscallError wrapping Errno(errnum); nil when errnum is 0.
Error NewSyscallError(std::string syscall, int errnum);

// `strconv.Func: parsing "num": err` (Go's strconv.NumError); Err is usually ErrRange or
// ErrSyntax.
class NumError : public ErrorNode {
 public:
  NumError(std::string func, std::string num, Error err)
      : Func(std::move(func)), Num(std::move(num)), Err(std::move(err)) {}
  std::string Message() const override;
  std::span<const Error> Causes() const override;
  const std::string Func;
  const std::string Num;
  const Error Err;
};
Error NewNumError(std::string func, std::string num, Error err);

// Whether err (or the error inside a PathError, LinkError or SyscallError at its top) means
// "does not exist" / "already exists" / "permission denied". They look one level deep only, as
// the platform's helpers do; use Is for whole chains.
bool IsNotExist(const Error& err);
bool IsExist(const Error& err);
bool IsPermission(const Error& err);
bool IsTimeout(const Error& err);

}  // namespace hov
