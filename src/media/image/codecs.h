// One entry per format, shared by the dispatch in image.cc and the tests.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/errors/errors.h"
#include "base/errors/result.h"
#include "media/image/image.h"

namespace hov::image::internal {

// Fails with a "too large" error when a side exceeds kMaxSide or width x height exceeds
// max_pixels (never more than kMaxPixels).
Error CheckPixels(std::string_view format, uint64_t width, uint64_t height, uint64_t max_pixels);

// Fails with a "truncated" error when the `available` bytes of compressed data are fewer than
// min_bytes, the least that any valid encoding of a width x height image takes (each codec
// computes it from the best its compression can do). Decoders check it before allocating the
// pixels, so a header alone cannot make them take the memory of a large image.
Error CheckDataHolds(std::string_view format, uint64_t width, uint64_t height, uint64_t available,
                     uint64_t min_bytes);

Result<Config> PNGConfig(std::string_view data);
Result<Image> PNGDecode(std::string_view data, const DecodeOptions& options);

// The most scans a JPEG of width x height may have before decoding it is refused: 500, fewer
// for images so large that 500 passes over them would take minutes.
int JPEGScanLimit(uint64_t width, uint64_t height);
Result<Config> JPEGConfig(std::string_view data);
Result<Image> JPEGDecode(std::string_view data, const DecodeOptions& options);

Result<Config> GIFConfig(std::string_view data);
Result<Image> GIFDecode(std::string_view data, const DecodeOptions& options);

Result<Config> WebPConfig(std::string_view data);
Result<Image> WebPDecode(std::string_view data, const DecodeOptions& options);

Result<Config> BMPConfig(std::string_view data);
Result<Image> BMPDecode(std::string_view data, const DecodeOptions& options);

Result<Config> TIFFConfig(std::string_view data);
Result<Image> TIFFDecode(std::string_view data, const DecodeOptions& options);

}  // namespace hov::image::internal
