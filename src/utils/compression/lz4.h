#pragma once

// Compressing texts (artifact files) into one standard LZ4 frame.

#include <string>
#include <string_view>

#include "base/errors/errors.h"

namespace hov::compression {

// The whole LZ4 frame of text, made with the compressor's default frame
// settings. A compressor error is returned with no bytes.
Result<std::string> CompressLZ4(std::string_view text);

}  // namespace hov::compression
