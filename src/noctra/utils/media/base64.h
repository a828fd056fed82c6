// Strict standard base64 (RFC 4648 alphabet with "=" padding) for the older image records.
#pragma once

#include <string>
#include <string_view>

#include "base/errors/errors.h"

namespace hov::media {

// Decodes `text`; line breaks ("\r", "\n") are ignored, anything else outside the alphabet,
// missing or misplaced padding fails with "illegal base64 data at input byte %d".
Result<std::string> DecodeStdBase64(std::string_view text);

}  // namespace hov::media
