// Test-only builders of hostile images: short files whose headers declare large images, a
// progressive CMYK file whose coefficients alone would take most of a gigabyte, and a JPEG cut
// short that keeps its end marker. Each is a few hundred bytes, built at test time. Also the
// progressive JPEGs and lossless WebPs they start from.
#pragma once

#include <png.h>
#include <stdio.h>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "media/image/image.h"
#include "testing/media/test_images.h"

namespace hov::testutil {

namespace hostile_internal {
inline void Put32(std::string& s, size_t at, uint32_t v) {  // little endian
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
inline void Put16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}
inline void PutBig16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v >> 8);
  s[at + 1] = static_cast<char>(v);
}
}  // namespace hostile_internal

// The signature and an IHDR chunk of an 8-bit RGBA PNG of width x height, and nothing more.
inline std::string PNGHeaderOnly(uint32_t width, uint32_t height) {
  std::string s("\x89PNG\r\n\x1a\n", 8);
  unsigned char ihdr[17] = {'I', 'H', 'D', 'R'};
  for (int i = 0; i < 4; ++i) {
    ihdr[4 + i] = static_cast<unsigned char>(width >> (24 - 8 * i));
    ihdr[8 + i] = static_cast<unsigned char>(height >> (24 - 8 * i));
  }
  ihdr[12] = 8;  // depth
  ihdr[13] = 6;  // RGBA
  uint32_t crc = crc32(0, ihdr, 17);
  s += std::string("\0\0\0\x0d", 4);
  s.append(reinterpret_cast<const char*>(ihdr), 17);
  for (int i = 0; i < 4; ++i) s += static_cast<char>(crc >> (24 - 8 * i));
  return s;
}

// A little-endian uncompressed 8-bit grey TIFF directory of width x height whose one strip lies
// past the end of the file: enough for the header, none of the pixels.
inline std::string TIFFHeaderOnly(uint32_t width, uint32_t height) {
  const std::pair<uint16_t, uint32_t> tags[] = {
      {256, width},   // ImageWidth
      {257, height},  // ImageLength
      {258, 8},       // BitsPerSample
      {259, 1},       // Compression: none
      {262, 1},       // PhotometricInterpretation: black is zero
      {273, 1024},    // StripOffsets
      {278, height},  // RowsPerStrip
      {279, 1},       // StripByteCounts
  };
  std::string s("II*\0\x08\0\0\0", 8);
  s.append(2 + 12 * std::size(tags) + 4, '\0');
  hostile_internal::Put16(s, 8, static_cast<uint16_t>(std::size(tags)));
  size_t at = 10;
  for (const auto& [tag, value] : tags) {
    bool is_short = tag == 258 || tag == 259 || tag == 262;
    hostile_internal::Put16(s, at, tag);
    hostile_internal::Put16(s, at + 2, is_short ? 3 : 4);  // SHORT or LONG
    hostile_internal::Put32(s, at + 4, 1);
    hostile_internal::Put32(s, at + 8, value);
    at += 12;
  }
  return s;
}

// A lossless WebP of img.
inline std::string WebPLossless(const image::Image& img) {
  uint8_t* out = nullptr;
  size_t n = WebPEncodeLosslessRGBA(img.data(), img.width(), img.height(),
                                    static_cast<int>(img.stride()), &out);
  std::string s(reinterpret_cast<const char*>(out), n);
  WebPFree(out);
  return s;
}

// A progressive JPEG (the library's standard progression) of `height` rows of `width` pixels
// of `components` bytes in `space`, each row given by row(y).
template <class RowFn>
std::string EncodeProgressiveJPEG(int width, int height, int components, J_COLOR_SPACE space,
                                  RowFn row) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long len = 0;
  jpeg_mem_dest(&c, &buf, &len);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = components;
  c.in_color_space = space;
  jpeg_set_defaults(&c);
  jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  for (int y = 0; y < height; ++y) {
    JSAMPROW r = const_cast<JSAMPROW>(row(y));
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<const char*>(buf), len);
  std::free(buf);
  return out;
}

// A progressive JPEG of img.
inline std::string ProgressiveJPEG(const image::Image& img) {
  return EncodeProgressiveJPEG(img.width(), img.height(), 4, JCS_EXT_RGBX,
                               [&](int y) { return img.row(y); });
}

// A progressive CMYK JPEG of 8x8 pixels whose frame header is patched to width x height.
inline std::string ProgressiveCMYKJPEG(uint16_t width, uint16_t height) {
  const std::vector<uint8_t> ink(8 * 4, 0x40);
  std::string out = EncodeProgressiveJPEG(8, 8, 4, JCS_CMYK, [&](int) { return ink.data(); });
  const size_t sof = out.find("\xff\xc2");
  hostile_internal::PutBig16(out, sof + 5, height);
  hostile_internal::PutBig16(out, sof + 7, width);
  return out;
}

// A four-pixel GIF whose screen and frame are patched to width x height.
inline std::string GIFDeclaring(uint16_t width, uint16_t height) {
  std::string gif = EncodeGIF(4, 4);
  hostile_internal::Put16(gif, 6, width);
  hostile_internal::Put16(gif, 8, height);
  const size_t desc = gif.find(',');
  hostile_internal::Put16(gif, desc + 5, width);
  hostile_internal::Put16(gif, desc + 7, height);
  return gif;
}

// A baseline JPEG of 16x16 pixels whose frame header is patched to width x height.
inline std::string JPEGDeclaring(uint16_t width, uint16_t height) {
  std::string jpeg = *image::EncodeJPEG(Gradient(16, 16), 80);
  const size_t sof = jpeg.find("\xff\xc0");
  hostile_internal::PutBig16(jpeg, sof + 5, height);
  hostile_internal::PutBig16(jpeg, sof + 7, width);
  return jpeg;
}

// A baseline JPEG of width x height whose entropy-coded data is cut in half, the end-of-image
// marker kept.
inline std::string JPEGCutBeforeEnd(int width, int height) {
  std::string jpeg = *image::EncodeJPEG(Gradient(width, height, 40), 90);
  const size_t sos = jpeg.find("\xff\xda");
  return jpeg.substr(0, sos + (jpeg.size() - sos) / 2) + "\xff\xd9";
}

}  // namespace hov::testutil
