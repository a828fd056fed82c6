// Symbolic-link resolution by hand, for paths that may not exist as a whole.
#pragma once

#include <string>
#include <string_view>

#include "absl/container/flat_hash_set.h"
#include "base/errors/errors.h"

namespace hov::fs {

// Resolves the symbolic links of an operating-system path. Where a component does not exist,
// resolution stops and the rest is kept as written (no error). A link met again while it is
// still being resolved fails with "symlink loop detected at %s". `visited` holds the links being
// resolved; pass a fresh set.
Result<std::string> resolveSymlinkInternal(  // NOLINT(readability-identifier-naming)
    std::string_view path, absl::flat_hash_set<std::string>& visited);

}  // namespace hov::fs
