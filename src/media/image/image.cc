#include "media/image/image.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "media/image/codecs.h"

namespace hov::image {

Image::Image(int width, int height) : width_(width), height_(height) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPixels) {
    width_ = height_ = 0;
    return;
  }
  size_ = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  pixels_.reset(static_cast<uint8_t*>(std::calloc(size_, 1)));
  if (pixels_ == nullptr) throw std::bad_alloc();
}

Image::Image(const Image& other)
    : width_(other.width_), height_(other.height_), size_(other.size_), opaque_(other.opaque_) {
  if (size_ == 0) return;
  pixels_.reset(static_cast<uint8_t*>(std::malloc(size_)));
  if (pixels_ == nullptr) throw std::bad_alloc();
  std::memcpy(pixels_.get(), other.pixels_.get(), size_);
}

Image& Image::operator=(const Image& other) {
  if (this != &other) *this = Image(other);
  return *this;
}

bool Image::IsOpaque() const {
  if (opaque_ < 0) {
    int opaque = 1;
    const uint8_t* p = pixels_.get();
    const uint8_t* end = p + size_;
    for (p += 3; p < end; p += 4) {
      if (*p != 255) {
        opaque = 0;
        break;
      }
    }
    opaque_ = opaque;
  }
  return opaque_ == 1;
}

namespace {

enum class Format { kUnknown, kPNG, kJPEG, kGIF, kWebP, kBMP, kTIFF };

bool HasPrefix(std::string_view data, std::string_view prefix) {
  return data.size() >= prefix.size() && std::memcmp(data.data(), prefix.data(), prefix.size()) == 0;
}

// Recognises a format by its magic bytes, like the sniffers of the image registry.
Format Sniff(std::string_view d) {
  using namespace std::string_view_literals;
  if (HasPrefix(d, "\x89PNG\r\n\x1a\n"sv)) return Format::kPNG;
  if (HasPrefix(d, "\xff\xd8"sv)) return Format::kJPEG;
  if (HasPrefix(d, "GIF87a"sv) || HasPrefix(d, "GIF89a"sv)) return Format::kGIF;
  if (d.size() >= 15 && HasPrefix(d, "RIFF"sv) && d.substr(8, 7) == "WEBPVP8"sv) {
    return Format::kWebP;
  }
  if (d.size() >= 10 && HasPrefix(d, "BM"sv) && d.substr(6, 4) == "\0\0\0\0"sv) {
    return Format::kBMP;
  }
  if (HasPrefix(d, "II*\0"sv) || HasPrefix(d, "MM\0*"sv)) return Format::kTIFF;
  return Format::kUnknown;
}

Error ErrFormat() {
  static const Error err = New("image: unknown format");
  return err;
}

}  // namespace

Result<Config> DecodeConfig(std::string_view bytes) {
  switch (Sniff(bytes)) {
    case Format::kPNG: return internal::PNGConfig(bytes);
    case Format::kJPEG: return internal::JPEGConfig(bytes);
    case Format::kGIF: return internal::GIFConfig(bytes);
    case Format::kWebP: return internal::WebPConfig(bytes);
    case Format::kBMP: return internal::BMPConfig(bytes);
    case Format::kTIFF: return internal::TIFFConfig(bytes);
    case Format::kUnknown: break;
  }
  return ErrFormat();
}

Result<Image> Decode(std::string_view bytes, const DecodeOptions& options) {
  switch (Sniff(bytes)) {
    case Format::kPNG: return internal::PNGDecode(bytes, options);
    case Format::kJPEG: return internal::JPEGDecode(bytes, options);
    case Format::kGIF: return internal::GIFDecode(bytes, options);
    case Format::kWebP: return internal::WebPDecode(bytes, options);
    case Format::kBMP: return internal::BMPDecode(bytes, options);
    case Format::kTIFF: return internal::TIFFDecode(bytes, options);
    case Format::kUnknown: break;
  }
  return ErrFormat();
}

namespace internal {

Error CheckPixels(std::string_view format, uint64_t width, uint64_t height, uint64_t max_pixels) {
  max_pixels = std::min(max_pixels, kMaxPixels);
  if (width == 0 || height == 0)
    return Errorf("%s: invalid dimensions %dx%d", format, width, height);
  if (width > kMaxSide || height > kMaxSide) {
    return Errorf("%s: image too large (%dx%d pixels, limit %d per side)", format, width, height,
                  kMaxSide);
  }
  if (width * height > max_pixels) {
    return Errorf("%s: image too large (%dx%d pixels, limit %d)", format, width, height,
                  max_pixels);
  }
  return Error();
}

Error CheckDataHolds(std::string_view format, uint64_t width, uint64_t height, uint64_t available,
                     uint64_t min_bytes) {
  if (available >= min_bytes) return Error();
  return Errorf("%s: truncated image data (%dx%d pixels take at least %d bytes, the file has %d)",
                format, width, height, min_bytes, available);
}

}  // namespace internal

}  // namespace hov::image
