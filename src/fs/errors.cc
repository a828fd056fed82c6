#include "fs/errors.h"

namespace hov::fs {

bool OsErrnoError::Is(const ErrorNode& target) const {
  if (ErrnoError::Is(target)) return true;
  switch (errnum()) {
    case EISDIR:
      return &target == ErrIsDir.node();
    case ENOTDIR:
      return &target == ErrNotDir.node();
    case EINVAL:
      return &target == ErrInvalid.node();
    case ENOSYS:
      return &target == ErrNotImplemented.node();
    default:
      return false;
  }
}

Error OsPathError(std::string op, std::string path, int errnum) {
  if (errnum == 0) return nullptr;
  return NewPathError(std::move(op), std::move(path), MakeError<OsErrnoError>(errnum));
}

}  // namespace hov::fs
