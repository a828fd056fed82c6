// Error values of the file-system layer. Sentinels are compared by identity through any
// wrapping: `if (Is(err, fs::ErrNotExist)) ...`.
#pragma once

#include <cerrno>
#include <string>

#include "base/errors/errors.h"

namespace hov::fs {

HOV_SENTINEL_ERROR(ErrIgnoreURI, "ignore uri");
HOV_SENTINEL_ERROR(ErrContentNotValidForParsing, "content not valid for parsing");
HOV_SENTINEL_ERROR(ErrPathNotTracked, "path is not tracked");
HOV_SENTINEL_ERROR(ErrPathAlreadyTracked, "path is already tracked");
HOV_SENTINEL_ERROR(ErrUnknownURIScheme, "unknown uri scheme");
HOV_SENTINEL_ERROR(ErrPathNotAbsolute, "path is not absolute");
HOV_SENTINEL_ERROR(ErrURISchemePrefixMismatch, "URI scheme prefix doesn't match");

// The operating system's errors, re-exported so callers need not reach for the OS layer.
inline constexpr ErrorRef ErrExist = ::hov::ErrExist;
inline constexpr ErrorRef ErrNotExist = ::hov::ErrNotExist;
inline constexpr ErrorRef ErrPermission = ::hov::ErrPermission;
inline constexpr ErrorRef ErrInvalid = ::hov::ErrInvalid;  // EINVAL
HOV_SENTINEL_ERROR(ErrIsDir, "is a directory");              // EISDIR
HOV_SENTINEL_ERROR(ErrNotDir, "not a directory");            // ENOTDIR
// What a capability answers when it does not serve a request; callers then fall back to the
// plain operations. Same text as ENOSYS.
HOV_SENTINEL_ERROR(ErrNotImplemented, "function not implemented");

// Walk-control values a WalkDirFunc returns.
HOV_SENTINEL_ERROR(SkipDir, "skip this directory");
HOV_SENTINEL_ERROR(SkipAll, "skip everything and stop the walk");

// An errno from the operating system that also matches the sentinels above: ENOENT ErrNotExist,
// EEXIST/ENOTEMPTY ErrExist, EACCES/EPERM ErrPermission, EISDIR ErrIsDir, ENOTDIR ErrNotDir,
// EINVAL ErrInvalid, ENOSYS ErrNotImplemented.
class OsErrnoError : public ErrnoError {
 public:
  explicit OsErrnoError(int errnum) : ErrnoError(errnum) {}
  bool Is(const ErrorNode& target) const override;
};

// `op path: <errno text>` (a PathError around an OsErrnoError); errnum 0 gives nil.
Error OsPathError(std::string op, std::string path, int errnum);

}  // namespace hov::fs
