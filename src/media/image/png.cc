// PNG through libpng's simplified API, which keeps its setjmp error handling inside the library
// and reports failures as a message on the image record.
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/image/codecs.h"

namespace hov::image {

namespace {

uint32_t BigEndian32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Frees libpng's state on every path out of a read or write.
struct ImageRecord {
  png_image image;
  ImageRecord() {
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
  }
  ~ImageRecord() { png_image_free(&image); }
};

// Deflate's best: a 258-byte match coded in two bits, so no stream inflates more than 1032 times.
constexpr uint64_t kMaxDeflateRatio = 1032;

int Channels(int color) {
  switch (color) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;  // grey, palette
  }
}

}  // namespace

namespace internal {

// The IHDR chunk must come first; its fields and CRC are checked as a full decode would.
Result<Config> PNGConfig(std::string_view data) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  if (data.size() < 8 + 8 + 13 + 4) return New("png: unexpected EOF in header");
  const unsigned char* chunk = p + 8;
  if (BigEndian32(chunk) != 13 || std::memcmp(chunk + 4, "IHDR", 4) != 0) {
    return New("png: invalid format: first chunk is not IHDR");
  }
  uint32_t crc = crc32(0, chunk + 4, 4 + 13);
  if (crc != BigEndian32(chunk + 8 + 13)) return New("png: invalid format: IHDR checksum mismatch");
  uint32_t width = BigEndian32(chunk + 8);
  uint32_t height = BigEndian32(chunk + 12);
  int depth = chunk[16];
  int color = chunk[17];
  bool ok = false;
  switch (color) {
    case 0: ok = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16; break;
    case 3: ok = depth == 1 || depth == 2 || depth == 4 || depth == 8; break;
    case 2: case 4: case 6: ok = depth == 8 || depth == 16; break;
    default: break;
  }
  if (!ok) return Errorf("png: unsupported bit depth %d for color type %d", depth, color);
  if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff) {
    return Errorf("png: invalid dimensions %dx%d", width, height);
  }
  return Config{"png", static_cast<int>(width), static_cast<int>(height)};
}

Result<Image> PNGDecode(std::string_view data, const DecodeOptions& options) {
  // The cheap header check first: libpng would otherwise read the header twice on failure.
  HOV_ASSIGN_OR_RETURN(Config cfg, PNGConfig(data));
  if (Error err = CheckPixels("png", cfg.width, cfg.height, options.max_pixels)) return err;
  // The filtered rows (a filter byte each) of the image without interlacing, the least a
  // decoder inflates; the file must hold at least their size over deflate's best ratio.
  const auto* ihdr = reinterpret_cast<const unsigned char*>(data.data()) + 16;
  const uint64_t row_bits =
      uint64_t{ihdr[8]} * Channels(ihdr[9]) * static_cast<uint64_t>(cfg.width);
  const uint64_t raw = static_cast<uint64_t>(cfg.height) * (1 + (row_bits + 7) / 8);
  if (Error err =
          CheckDataHolds("png", cfg.width, cfg.height, data.size(), raw / kMaxDeflateRatio)) {
    return err;
  }
  ImageRecord rec;
  if (!png_image_begin_read_from_memory(&rec.image, data.data(), data.size())) {
    return Errorf("png: %s", std::string(rec.image.message));
  }
  bool source_alpha = (rec.image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  rec.image.format = PNG_FORMAT_RGBA;
  // 16-bit samples without a gamma chunk are sRGB like 8-bit ones; without this flag libpng
  // takes them as linear and every tone comes back too bright.
  rec.image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  Image img(static_cast<int>(rec.image.width), static_cast<int>(rec.image.height));
  if (img.empty()) return New("png: invalid dimensions");
  if (!png_image_finish_read(&rec.image, nullptr, img.data(), static_cast<png_int_32>(img.stride()),
                             nullptr)) {
    return Errorf("png: %s", std::string(rec.image.message));
  }
  if (!source_alpha) img.MarkOpaque();
  return img;
}

}  // namespace internal

Result<std::string> EncodePNG(const Image& img) {
  if (img.empty()) return New("png: cannot encode an empty image");
  bool opaque = img.IsOpaque();
  std::vector<uint8_t> rgb;
  const void* pixels = img.data();
  ImageRecord rec;
  rec.image.width = static_cast<png_uint_32>(img.width());
  rec.image.height = static_cast<png_uint_32>(img.height());
  rec.image.format = PNG_FORMAT_RGBA;
  png_int_32 stride = static_cast<png_int_32>(img.stride());
  if (opaque) {
    // Opaque images drop the alpha channel: a quarter fewer bytes to compress and store.
    rgb.resize(static_cast<size_t>(img.width()) * img.height() * 3);
    const uint8_t* s = img.data();
    uint8_t* d = rgb.data();
    for (size_t i = 0, n = static_cast<size_t>(img.width()) * img.height(); i < n; ++i) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d += 3;
      s += 4;
    }
    pixels = rgb.data();
    rec.image.format = PNG_FORMAT_RGB;
    stride = img.width() * 3;
  }
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(rec.image);
  std::string out;
  out.resize(size);
  if (!png_image_write_to_memory(&rec.image, out.data(), &size, 0, pixels, stride, nullptr)) {
    return Errorf("png: %s", std::string(rec.image.message));
  }
  out.resize(size);
  return out;
}

}  // namespace hov::image
