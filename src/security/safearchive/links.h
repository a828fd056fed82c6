// Whether a symbolic link stays inside the directory an archive is extracted to, decided on
// paths alone: the link's own directory and its target are walked from the root, following
// the links that the lookup knows of (those of the archive, and those already on disk when
// extracting), as the kernel would follow them. Used to filter an archive's links and to
// check them again against a destination before anything is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "absl/functional/function_ref.h"

namespace hov::safearchive {

// The target of the link at `path` ("a/b/c", relative to the root, every directory above it
// already resolved to a real directory), or nullopt when no link is there.
using LinkLookup = absl::FunctionRef<std::optional<std::string>(std::string_view path)>;

// Unicode lower case, byte for byte where the text is not valid UTF-8: paths compared as a
// case-insensitive file system compares them.
std::string FoldCase(std::string_view s);

// The kernel's limit on links followed in one resolution.
inline constexpr int kMaxLinkHops = 40;
// The work (see LinkStaysInside) that checking the links of one archive, or of one extraction,
// may take; links still unchecked when it runs out are not trusted.
inline constexpr int64_t kLinkCheckWork = int64_t{64} << 20;

// Whether a link at link_path (cleaned, relative to the root) with the given target resolves
// to a place at or below the root. False for absolute or empty targets, for a walk that climbs
// above the root at any point, for more than kMaxLinkHops links, and when *work_left (components
// walked plus the bytes of each path looked up, shared by all checks of one archive) runs out: a
// link that cannot be checked is not trusted.
bool LinkStaysInside(std::string_view link_path, std::string_view target, LinkLookup lookup,
                     int64_t* work_left);

}  // namespace hov::safearchive
