// The frames of reelsmith's standard input: PNG files one after another, cut wherever the PNG
// signature occurs, and the header check that decides whether a frame goes to the recorder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/errors/errors.h"
#include "base/io/io.h"
#include "base/sync/channel.h"

namespace hov::encoder {

inline constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};
// Standard input is read in pieces of this size.
inline constexpr size_t kReadChunkBytes = 65536;
// Each side of a frame must be between 1 and this many pixels: the browser's canvas cannot
// hold more, and a frame it cannot draw would only end the recording.
inline constexpr uint32_t kMaxFrameSide = 16384;

struct PngDimensions {
  uint32_t width = 0;
  uint32_t height = 0;
};

// Reads the width and height from the IHDR chunk that must follow the signature. Fails with
// "png data too short", "invalid png magic", "first chunk is not IHDR", or, for a side of 0 or
// more than kMaxFrameSide pixels, "png dimensions %dx%d out of range".
Result<PngDimensions> GetPngDimensions(std::string_view data);

// Splits `input` into frames and sends each to `frames`, closing it at the end of input or at
// the first read error. Bytes before the first signature are dropped; bytes after the last
// complete frame that begin with the signature are the last frame. A frame grows without bound
// only while no further signature arrives; callers feed PNG files. Returns the read error, nil
// at the end of input.
Error SplitFrames(io::Reader& input, const Channel<std::string>& frames);

}  // namespace hov::encoder
