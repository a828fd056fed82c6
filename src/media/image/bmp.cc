// BMP, parsed by hand: Windows info headers (40 bytes and the larger V4/V5 forms), bottom-up or
// top-down rows, 1/4/8-bit palettes, 16-bit 5-5-5, 24-bit and 32-bit pixels, and bit-field
// masks. Compressed (RLE, embedded JPEG/PNG) bitmaps are refused. Every offset is checked
// against the buffer before it is read.
#include <bit>
#include <cstring>
#include <vector>

#include "media/image/codecs.h"

namespace hov::image {

namespace {

constexpr size_t kFileHeader = 14;
constexpr uint32_t kBIRGB = 0;
constexpr uint32_t kBIBitfields = 3;

uint32_t Le32(const unsigned char* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// One channel of a bit-field mask: where it sits and how to widen it to 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  uint8_t Read(uint32_t v) const {
    if (mask == 0) return 0;
    uint32_t x = (v & mask) >> shift;
    if (bits >= 8) return static_cast<uint8_t>(x >> (bits - 8));
    uint32_t max = (1u << bits) - 1;
    return static_cast<uint8_t>((x * 255 + max / 2) / max);
  }
};

Channel MakeChannel(uint32_t mask) {
  Channel c;
  c.mask = mask;
  if (mask != 0) {
    c.shift = std::countr_zero(mask);
    c.bits = std::popcount(mask);
  }
  return c;
}

struct Header {
  int width = 0;
  int height = 0;  // always positive; top_down tells the row order
  bool top_down = false;
  int bpp = 0;
  uint32_t compression = kBIRGB;
  size_t pixel_offset = 0;
  size_t row_bytes = 0;
  Channel r, g, b, a;
  bool alpha = false;
  std::vector<uint8_t> palette;  // RGB triples
};

Result<Header> ParseHeader(std::string_view data) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  if (data.size() < kFileHeader + 4) return New("bmp: unexpected EOF in header");
  uint32_t info_size = Le32(p + kFileHeader);
  if (info_size != 40 && info_size != 108 && info_size != 124) {
    return Errorf("bmp: unsupported header size %d", info_size);
  }
  if (data.size() < kFileHeader + info_size) return New("bmp: unexpected EOF in header");
  const unsigned char* info = p + kFileHeader;
  Header h;
  int32_t width = static_cast<int32_t>(Le32(info + 4));
  int32_t height = static_cast<int32_t>(Le32(info + 8));
  h.bpp = Le16(info + 14);
  h.compression = Le32(info + 16);
  uint32_t colors_used = Le32(info + 32);
  if (width <= 0 || height == 0 || height == INT32_MIN) {
    return Errorf("bmp: invalid dimensions %dx%d", width, height);
  }
  h.width = width;
  h.top_down = height < 0;
  h.height = height < 0 ? -height : height;
  h.pixel_offset = Le32(p + 10);

  size_t masks_at = kFileHeader + 40;  // after a 40-byte header, or inside V4/V5
  switch (h.bpp) {
    case 1: case 4: case 8: {
      if (h.compression != kBIRGB) return New("bmp: unsupported compression");
      uint32_t count = colors_used == 0 ? (1u << h.bpp) : colors_used;
      if (count > 256) return New("bmp: invalid palette size");
      size_t at = kFileHeader + info_size;
      if (data.size() < at + size_t{count} * 4) return New("bmp: unexpected EOF in palette");
      h.palette.resize(size_t{count} * 3);
      for (uint32_t i = 0; i < count; ++i) {
        h.palette[i * 3] = p[at + i * 4 + 2];
        h.palette[i * 3 + 1] = p[at + i * 4 + 1];
        h.palette[i * 3 + 2] = p[at + i * 4];
      }
      break;
    }
    case 16: case 32: {
      if (h.compression == kBIRGB) {
        h.r = MakeChannel(h.bpp == 16 ? 0x7c00 : 0xff0000);
        h.g = MakeChannel(h.bpp == 16 ? 0x03e0 : 0x00ff00);
        h.b = MakeChannel(h.bpp == 16 ? 0x001f : 0x0000ff);
        // The fourth byte of a plain 32-bit pixel is alpha only when a V4/V5 header says so.
        if (h.bpp == 32 && info_size >= 108 && Le32(p + masks_at + 12) == 0xff000000u) {
          h.a = MakeChannel(0xff000000u);
        }
      } else if (h.compression == kBIBitfields) {
        size_t need = masks_at + (info_size >= 108 ? 16 : 12);
        if (data.size() < need) return New("bmp: unexpected EOF in bit masks");
        h.r = MakeChannel(Le32(p + masks_at));
        h.g = MakeChannel(Le32(p + masks_at + 4));
        h.b = MakeChannel(Le32(p + masks_at + 8));
        if (info_size >= 108) h.a = MakeChannel(Le32(p + masks_at + 12));
      } else {
        return New("bmp: unsupported compression");
      }
      break;
    }
    case 24:
      if (h.compression != kBIRGB) return New("bmp: unsupported compression");
      break;
    default:
      return Errorf("bmp: unsupported bit depth %d", h.bpp);
  }
  h.alpha = h.a.mask != 0;
  h.row_bytes = ((static_cast<size_t>(h.width) * h.bpp + 31) / 32) * 4;
  return h;
}

}  // namespace

namespace internal {

Result<Config> BMPConfig(std::string_view data) {
  HOV_ASSIGN_OR_RETURN(Header h, ParseHeader(data));
  return Config{"bmp", h.width, h.height};
}

Result<Image> BMPDecode(std::string_view data, const DecodeOptions& options) {
  HOV_ASSIGN_OR_RETURN(Header h, ParseHeader(data));
  if (Error err = CheckPixels("bmp", h.width, h.height, options.max_pixels)) return err;
  uint64_t need = uint64_t{h.row_bytes} * static_cast<uint64_t>(h.height);
  if (h.pixel_offset > data.size() || data.size() - h.pixel_offset < need) {
    return New("bmp: unexpected EOF in pixel data");
  }
  Image img(h.width, h.height);
  const auto* base = reinterpret_cast<const unsigned char*>(data.data()) + h.pixel_offset;
  size_t colors = h.palette.size() / 3;
  bool opaque = true;
  for (int y = 0; y < h.height; ++y) {
    const unsigned char* src = base + h.row_bytes * static_cast<size_t>(h.top_down ? y : h.height - 1 - y);
    uint8_t* out = img.row(y);
    for (int x = 0; x < h.width; ++x, out += 4) {
      switch (h.bpp) {
        case 1: case 4: case 8: {
          size_t bit = static_cast<size_t>(x) * h.bpp;
          unsigned v = src[bit / 8];
          size_t index = (v >> (8 - h.bpp - bit % 8)) & ((1u << h.bpp) - 1);
          if (index >= colors) return New("bmp: invalid palette index");
          std::memcpy(out, &h.palette[index * 3], 3);
          out[3] = 255;
          break;
        }
        case 24:
          out[0] = src[x * 3 + 2];
          out[1] = src[x * 3 + 1];
          out[2] = src[x * 3];
          out[3] = 255;
          break;
        default: {
          uint32_t v = h.bpp == 16 ? Le16(src + x * 2) : Le32(src + x * 4);
          out[0] = h.r.Read(v);
          out[1] = h.g.Read(v);
          out[2] = h.b.Read(v);
          out[3] = h.alpha ? h.a.Read(v) : 255;
          if (out[3] != 255) opaque = false;
          break;
        }
      }
    }
  }
  if (opaque) img.MarkOpaque();
  return img;
}

}  // namespace internal

}  // namespace hov::image
