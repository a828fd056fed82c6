#pragma once

// Turning file contents of any encoding into UTF-8 text, and repairing
// invalid UTF-8 from external commands.

#include <string>
#include <string_view>

#include "base/errors/errors.h"

namespace hov::utils {

// The detector's best guess was below this confidence (0-100).
inline constexpr int kMinCharsetConfidence = 50;

HOV_SENTINEL_ERROR(ErrCharsetLowConfidence,
                   "while decoding file, failed to detect charset with sufficient confidence");

// Valid UTF-8 unchanged (a byte-order mark stays); otherwise the bytes decoded
// from the detected character set.
Result<std::string> GetUTF8Encoding(std::string_view bytes);

// GetUTF8Encoding without a leading UTF-8 byte-order mark.
Result<std::string> BytesToUTF8NoBom(std::string_view bytes);

// Drops EF BB BF at the start.
std::string_view TrimUTF8BOM(std::string_view s);

// The bytes when valid UTF-8, else "bytes are not valid utf8".
Result<std::string> VerifiedUTF8(std::string_view bytes);

// Every run of invalid bytes replaced by one U+FFFD (the text itself when valid).
std::string ToValidUTF8StringWithReplacement(std::string_view s);
std::string ToValidUTF8WithReplacement(std::string_view bytes);

}  // namespace hov::utils
