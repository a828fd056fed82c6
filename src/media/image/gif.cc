// GIF through giflib, record by record: only the first frame is decoded (the whole animation is
// never slurped into memory). giflib reports errors by return value and never aborts.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "media/image/codecs.h"

namespace hov::image {

namespace {

struct Reader {
  std::string_view data;
  size_t pos = 0;
};

int ReadFromMemory(GifFileType* gif, GifByteType* buf, int len) {
  auto* r = static_cast<Reader*>(gif->UserData);
  size_t n = std::min(static_cast<size_t>(len < 0 ? 0 : len), r->data.size() - r->pos);
  std::memcpy(buf, r->data.data() + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

struct GifCloser {
  GifFileType* gif = nullptr;
  ~GifCloser() {
    if (gif != nullptr) {
      int err = 0;
      DGifCloseFile(gif, &err);
    }
  }
};

Error GifError(int code) {
  const char* text = GifErrorString(code);
  return Errorf("gif: %s", std::string(text != nullptr ? text : "decode failed"));
}

// LZW's best: every code (two bits at the least) stands for up to 4096 pixels.
constexpr uint64_t kMaxLZWPixelsPerByte = 4096 * 8 / 2;

uint16_t Little16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

namespace internal {

// The logical screen size from the fixed 13-byte header.
Result<Config> GIFConfig(std::string_view data) {
  if (data.size() < 13) return New("gif: unexpected EOF in header");
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  int width = Little16(p + 6);
  int height = Little16(p + 8);
  if (width == 0 || height == 0) return New("gif: invalid dimensions");
  return Config{"gif", width, height};
}

Result<Image> GIFDecode(std::string_view data, const DecodeOptions& options) {
  Reader reader{data};
  int code = 0;
  GifCloser closer;
  closer.gif = DGifOpen(&reader, ReadFromMemory, &code);
  if (closer.gif == nullptr) return GifError(code);
  GifFileType* gif = closer.gif;
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return GifError(gif->Error);
    if (type == TERMINATE_RECORD_TYPE) return New("gif: no image in file");
    if (type == EXTENSION_RECORD_TYPE) {
      int ext_code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &ext_code, &ext) == GIF_ERROR) return GifError(gif->Error);
      if (ext_code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) {
          transparent = gcb.TransparentColor;
        }
      }
      while (ext != nullptr) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return GifError(gif->Error);
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return GifError(gif->Error);
    const GifImageDesc& desc = gif->Image;
    if (desc.Width <= 0 || desc.Height <= 0) return New("gif: invalid frame dimensions");
    if (Error err = CheckPixels("gif", desc.Width, desc.Height, options.max_pixels)) return err;
    const uint64_t pixels = static_cast<uint64_t>(desc.Width) * static_cast<uint64_t>(desc.Height);
    if (Error err = CheckDataHolds("gif", desc.Width, desc.Height, data.size() - reader.pos,
                                   pixels / kMaxLZWPixelsPerByte)) {
      return err;
    }
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (map == nullptr || map->Colors == nullptr) return New("gif: no color table");
    Image img(desc.Width, desc.Height);
    std::vector<GifPixelType> line(static_cast<size_t>(desc.Width));
    // Interlaced frames arrive in four passes over the rows.
    static constexpr int kStart[] = {0, 4, 2, 1};
    static constexpr int kStep[] = {8, 8, 4, 2};
    int passes = desc.Interlace ? 4 : 1;
    bool opaque = true;
    for (int pass = 0; pass < passes; ++pass) {
      int start = desc.Interlace ? kStart[pass] : 0;
      int step = desc.Interlace ? kStep[pass] : 1;
      for (int y = start; y < desc.Height; y += step) {
        if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) return GifError(gif->Error);
        uint8_t* out = img.row(y);
        for (int x = 0; x < desc.Width; ++x, out += 4) {
          int index = line[static_cast<size_t>(x)];
          if (index == transparent) {
            opaque = false;
            continue;  // transparent black, as constructed
          }
          if (index >= map->ColorCount) return New("gif: invalid pixel value");
          const GifColorType& c = map->Colors[index];
          out[0] = c.Red;
          out[1] = c.Green;
          out[2] = c.Blue;
          out[3] = 255;
        }
      }
    }
    if (opaque) img.MarkOpaque();
    return img;
  }
}

}  // namespace internal

}  // namespace hov::image
