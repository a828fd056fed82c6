// Opening files below a directory without following symbolic links.
//
// Checking a path (is it inside the workspace?) and then opening it by name races: a directory
// swapped for a link between the two sends the open somewhere the check never saw. Opening
// relative to a directory descriptor and refusing every link on the way closes that gap: the
// file opened lies below the directory through real directories only, or the open fails. Every
// agent read and write of a file named by a model goes through OpenBeneath.
#pragma once

#include <sys/types.h>

#include <string_view>

#include "base/errors/errors.h"

namespace hov::fs::local {

// Opens relative_path below the directory open as root_dir (a descriptor, or AT_FDCWD) and
// returns the new descriptor, which the caller closes. No component may be a symbolic link, the
// last one included (ELOOP); ".." is taken as text and may not climb above root_dir, nor may the
// path be absolute (EXDEV); a NUL byte is refused (EINVAL). flags are open(2) flags (O_CLOEXEC
// and O_NOFOLLOW are always added); mode applies when O_CREAT creates the file. Errors read
// "open <relative_path>: <errno text>".
//
// Uses openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has it, else opens
// one component at a time with O_NOFOLLOW.
Result<int> OpenBeneath(int root_dir, std::string_view relative_path, int flags, mode_t mode = 0);

namespace internal {

enum class BeneathMethod {
  kAuto,        // openat2, then components once the kernel answers ENOSYS
  kOpenat2,     // openat2 only (ENOSYS when the kernel lacks it)
  kComponents,  // component by component, as on kernels without openat2
};

// OpenBeneath by a chosen method, so tests reach both.
Result<int> OpenBeneathWith(BeneathMethod method, int root_dir, std::string_view relative_path,
                            int flags, mode_t mode);

}  // namespace internal
}  // namespace hov::fs::local
