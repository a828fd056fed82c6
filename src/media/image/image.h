// A small image layer over the system codecs: header probing, decoding to RGBA8, PNG, JPEG and
// TIFF encoding, and Lanczos-3 resampling. Decoders never abort on hostile input and refuse
// images whose pixel count or side would make decoding or resampling a memory bomb.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors/errors.h"
#include "base/errors/result.h"

namespace hov::image {

// The most pixels a decoder will allocate for: 100 megapixels (400 MB of RGBA8). Larger headers
// are refused before any pixel memory is taken.
inline constexpr uint64_t kMaxPixels = 100'000'000;
// The longest side any image may have. JPEG, GIF and WebP cannot exceed it anyway. It stops a
// tiny TIFF or BMP of, say, 100000000x1 pixels, which the pixel cap lets through, from making
// resampling cost gigabytes and many seconds: the resampler's tables and rows grow with the
// longest side.
inline constexpr int kMaxSide = 65535;

// What a header tells without decoding the pixels.
struct Config {
  std::string format;  // "png", "jpeg", "gif", "webp", "bmp" or "tiff"
  int width = 0;
  int height = 0;
};

// An RGBA8 image with straight (not premultiplied) alpha, rows packed with no padding.
class Image {
 public:
  Image() = default;
  // A width x height image of transparent black; both must be positive, each within kMaxSide
  // and their product within kMaxPixels. Otherwise the image is empty. The pixels come from
  // calloc, so the system hands out their pages as a decoder first writes them: a file that
  // fails early takes the memory of the rows it decoded, not of the image it declared.
  Image(int width, int height);
  Image(const Image& other);
  Image& operator=(const Image& other);
  // A moved-from image is empty.
  Image(Image&& other) noexcept { *this = std::move(other); }
  Image& operator=(Image&& other) noexcept {
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    pixels_ = std::move(other.pixels_);
    size_ = std::exchange(other.size_, 0);
    opaque_ = std::exchange(other.opaque_, -1);
    return *this;
  }

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return size_ == 0; }
  size_t stride() const { return static_cast<size_t>(width_) * 4; }
  uint8_t* data() { return pixels_.get(); }
  const uint8_t* data() const { return pixels_.get(); }
  uint8_t* row(int y) { return pixels_.get() + static_cast<size_t>(y) * stride(); }
  const uint8_t* row(int y) const { return pixels_.get() + static_cast<size_t>(y) * stride(); }

  // Whether every pixel has alpha 255. Decoders of formats without alpha mark the image opaque
  // up front; otherwise the pixels are scanned once and the answer kept.
  bool IsOpaque() const;
  // Records that every pixel is opaque (callers that know it save the scan).
  void MarkOpaque() { opaque_ = 1; }
  // Forgets a recorded answer after the pixels were changed through data().
  void InvalidateOpaque() { opaque_ = -1; }

 private:
  int width_ = 0;
  int height_ = 0;
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t[], Free> pixels_;
  size_t size_ = 0;
  mutable int opaque_ = -1;  // -1 unknown, 0 no, 1 yes
};

// The format and dimensions from the header alone. Fails for an unknown format, a truncated or
// malformed header, and dimensions that are not positive.
Result<Config> DecodeConfig(std::string_view bytes);

struct DecodeOptions {
  // Images of more pixels are refused before any pixel memory is taken; kMaxPixels at most.
  // Callers that can use only small images (and fuzzing tests) lower it.
  uint64_t max_pixels = kMaxPixels;
};

// Decodes the whole image (the first frame of an animation) to RGBA8. Fails for malformed or
// truncated data and for more than options.max_pixels pixels.
Result<Image> Decode(std::string_view bytes, const DecodeOptions& options = {});

// PNG, 8-bit RGBA (or RGB when the image is opaque), default compression.
Result<std::string> EncodePNG(const Image& img);
// Baseline JPEG at `quality` (clamped to 1..100). JPEG has no alpha: the colour channels are
// composited over black, as premultiplied colour would be.
Result<std::string> EncodeJPEG(const Image& img, int quality);
// Uncompressed TIFF, 8-bit RGBA with unassociated alpha (RGB when the image is opaque).
Result<std::string> EncodeTIFF(const Image& img);

// Separable Lanczos-3 resampling to width x height (both positive). Colour is filtered
// premultiplied by alpha so transparent pixels do not bleed their colour into the result.
Image ResizeLanczos3(const Image& img, int width, int height);

}  // namespace hov::image
