// Test-only builders of realistic images: gradients with noise (so encoders do real work and
// sizes resemble photographs) and a GIF writer over giflib. Link GIF::GIF to use EncodeGIF.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "media/image/image.h"

namespace hov::testutil {

// An opaque image of one grey level.
inline image::Image Grey(int width, int height, uint8_t level = 0x80) {
  image::Image img(width, height);
  for (int y = 0; y < height; ++y) {
    uint8_t* p = img.row(y);
    for (int x = 0; x < width; ++x, p += 4) {
      p[0] = p[1] = p[2] = level;
      p[3] = 255;
    }
  }
  img.MarkOpaque();
  return img;
}

// A diagonal colour gradient plus uniform noise of +-`noise` per channel, fully opaque.
inline image::Image Gradient(int width, int height, int noise = 0, uint32_t seed = 1) {
  image::Image img(width, height);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> jitter(-noise, noise);
  for (int y = 0; y < height; ++y) {
    uint8_t* p = img.row(y);
    for (int x = 0; x < width; ++x, p += 4) {
      int base[3] = {x * 255 / width, y * 255 / height, (x + y) * 255 / (width + height)};
      for (int c = 0; c < 3; ++c) {
        int v = base[c] + (noise != 0 ? jitter(rng) : 0);
        p[c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
      p[3] = 255;
    }
  }
  img.InvalidateOpaque();
  return img;
}

// Sets the alpha of the rectangle [x0, x1) x [y0, y1).
inline void SetAlpha(image::Image& img, int x0, int y0, int x1, int y1, uint8_t alpha) {
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) img.row(y)[x * 4 + 3] = alpha;
  }
  img.InvalidateOpaque();
}

// A one-frame GIF of width x height whose pixel (x, y) has palette index (x + y) % 4; the
// palette is red, green, blue, white, and `transparent` (or -1) marks a transparent index.
inline std::string EncodeGIF(int width, int height, int transparent = -1, bool interlace = false) {
  std::string out;
  auto write = [](GifFileType* gif, const GifByteType* data, int len) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), len);
    return len;
  };
  int err = 0;
  GifFileType* gif = EGifOpen(&out, write, &err);
  GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, width, height, 2, 0, map);
  if (transparent >= 0) {
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = transparent;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
  }
  EGifPutImageDesc(gif, 0, 0, width, height, interlace, nullptr);
  std::vector<GifPixelType> line(static_cast<size_t>(width));
  auto put_row = [&](int y) {
    for (int x = 0; x < width; ++x) line[static_cast<size_t>(x)] = (x + y) % 4;
    EGifPutLine(gif, line.data(), width);
  };
  if (interlace) {
    const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p) {
      for (int y = start[p]; y < height; y += step[p]) put_row(y);
    }
  } else {
    for (int y = 0; y < height; ++y) put_row(y);
  }
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

}  // namespace hov::testutil
