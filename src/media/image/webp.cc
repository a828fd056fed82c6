// WebP through libwebp, decoding straight into our buffer. Animated files are not supported.
#include <webp/decode.h>

#include "media/image/codecs.h"

namespace hov::image::internal {

Result<Config> WebPConfig(std::string_view data) {
  WebPBitstreamFeatures features;
  VP8StatusCode status = WebPGetFeatures(reinterpret_cast<const uint8_t*>(data.data()),
                                         data.size(), &features);
  if (status != VP8_STATUS_OK) return Errorf("webp: invalid header (status %d)", int{status});
  if (features.width <= 0 || features.height <= 0) return New("webp: invalid dimensions");
  return Config{"webp", features.width, features.height};
}

Result<Image> WebPDecode(std::string_view data, const DecodeOptions& options) {
  WebPBitstreamFeatures features;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  VP8StatusCode status = WebPGetFeatures(bytes, data.size(), &features);
  if (status != VP8_STATUS_OK) return Errorf("webp: invalid header (status %d)", int{status});
  if (features.has_animation) return New("webp: animated images are not supported");
  if (Error err = CheckPixels("webp", features.width, features.height, options.max_pixels))
    return err;
  // The RIFF header gives the file's length; a header alone must not get the pixels allocated.
  const uint64_t riff_size = uint64_t{bytes[4]} | (uint64_t{bytes[5]} << 8) |
                             (uint64_t{bytes[6]} << 16) | (uint64_t{bytes[7]} << 24);
  if (Error err = CheckDataHolds("webp", features.width, features.height, data.size(),
                                 riff_size + 8)) {
    return err;
  }
  Image img(features.width, features.height);
  if (WebPDecodeRGBAInto(bytes, data.size(), img.data(), img.stride() * img.height(),
                         static_cast<int>(img.stride())) == nullptr) {
    return New("webp: invalid or truncated image data");
  }
  if (!features.has_alpha) img.MarkOpaque();
  return img;
}

}  // namespace hov::image::internal
