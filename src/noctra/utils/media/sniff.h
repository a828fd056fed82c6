// Content-type detection by the WHATWG MIME Sniffing standard's rules for an unknown type: the
// first 512 bytes are matched against a fixed, ordered table of byte patterns (with masks and,
// for markup, leading whitespace skipped), the MP4 and WebM signatures, and finally the
// text-or-binary decision. Answers "application/octet-stream" when nothing matches.
#pragma once

#include <string_view>

namespace hov::media {

// The answer is one of a fixed set of static texts ("text/html; charset=utf-8", "image/png",
// ...), so no allocation is needed.
std::string_view SniffContentType(std::string_view data);

}  // namespace hov::media
