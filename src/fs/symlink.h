// Symbolic-link resolution by hand, for paths that may not exist as a whole.
#pragma once

#include <string>
#include <string_view>

#include "base/errors/errors.h"

namespace hov::fs {

// The most links one resolution follows, as the kernel allows for one path lookup; one more
// fails the resolution with ELOOP. Every link followed counts, however often it is met again.
inline constexpr int kMaxSymlinksPerResolution = 40;

// Resolves the symbolic links of an operating-system path. Where a component does not exist,
// resolution stops and the rest is kept as written (no error). Following more than
// kMaxSymlinksPerResolution links fails with "symlink loop detected at <link>: too many levels
// of symbolic links" (an ELOOP error). The walk is iterative and reads each link once, so a
// hostile tree of links costs at most that many link steps and no stack.
Result<std::string> ResolveSymlinkInternal(
    std::string_view path);

}  // namespace hov::fs
