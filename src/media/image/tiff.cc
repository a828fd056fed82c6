// TIFF through libtiff over an in-memory client. Errors and warnings go to per-handle handlers
// (never to stderr), single allocations are capped, and decoding goes through libtiff's RGBA
// reader, which handles every photometric interpretation and compression it supports.
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "media/image/codecs.h"

namespace hov::image {

namespace {

// The largest single buffer libtiff may allocate while reading: a full RGBA8 image at the pixel
// cap, so legitimate images always fit and forged strip sizes are refused.
constexpr tmsize_t kMaxSingleAlloc = static_cast<tmsize_t>(kMaxPixels * 4);

struct MemFile {
  std::string_view in;
  std::string* out = nullptr;
  uint64_t pos = 0;
  std::string error;
};

tmsize_t MemRead(thandle_t h, void* buf, tmsize_t size) {
  auto* f = static_cast<MemFile*>(h);
  uint64_t len = f->out != nullptr ? f->out->size() : f->in.size();
  if (size <= 0 || f->pos >= len) return 0;
  uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(size), len - f->pos);
  const char* src = f->out != nullptr ? f->out->data() : f->in.data();
  std::memcpy(buf, src + f->pos, n);
  f->pos += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t size) {
  auto* f = static_cast<MemFile*>(h);
  if (f->out == nullptr || size < 0) return -1;
  uint64_t end = f->pos + static_cast<uint64_t>(size);
  if (end > f->out->size()) f->out->resize(end);
  std::memcpy(f->out->data() + f->pos, buf, static_cast<size_t>(size));
  f->pos = end;
  return size;
}

toff_t MemSize(thandle_t h) {
  auto* f = static_cast<MemFile*>(h);
  return f->out != nullptr ? f->out->size() : f->in.size();
}

toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemFile*>(h);
  uint64_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? MemSize(h) : 0;
  f->pos = base + off;
  return f->pos;
}

int MemClose(thandle_t) { return 0; }
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

int OnError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* f = static_cast<MemFile*>(user);
  if (f->error.empty()) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    f->error = buf;
  }
  return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct Handle {
  TIFF* tif = nullptr;
  ~Handle() {
    if (tif != nullptr) TIFFClose(tif);
  }
};

TIFF* Open(MemFile* f, const char* mode) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kMaxSingleAlloc);
  TIFFOpenOptionsSetErrorHandlerExtR(opts, OnError, f);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, OnWarning, f);
  TIFF* tif = TIFFClientOpenExt("memory", mode, f, MemRead, MemWrite, MemSeek, MemClose, MemSize,
                                MemMap, MemUnmap, opts);
  TIFFOpenOptionsFree(opts);
  return tif;
}

// The most raw bytes one compressed byte can stand for, by compression scheme: PackBits repeats
// a byte 128 times in two, LZW codes of nine bits or more stand for up to 4096 bytes, deflate
// inflates at most 1032 times. Other schemes (CCITT fax, JPEG, LZMA, ZSTD, ...) have no useful
// bound and get only the check that their data is in the file.
uint64_t MaxExpansion(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;
    case COMPRESSION_LZW: return 4096 * 8 / 9;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1032;
    default: return 0;
  }
}

// Checks, before the pixels are allocated, that every strip or tile of the image lies in the
// file and that together they can hold the declared image.
Error CheckStrips(TIFF* tif, uint64_t file_size, uint32_t width, uint32_t height) {
  const uint32_t n = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  if (n == 0) return New("tiff: no image data");
  uint64_t total = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t offset = TIFFGetStrileOffset(tif, i);
    const uint64_t count = TIFFGetStrileByteCount(tif, i);
    if (count == 0 || offset > file_size || count > file_size - offset) {
      return Errorf("tiff: truncated image data (%s %d lies outside the file)",
                    std::string(TIFFIsTiled(tif) ? "tile" : "strip"), i);
    }
    total += count;
  }
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  const uint64_t ratio = MaxExpansion(compression);
  if (ratio == 0) return Error();
  const uint64_t raw = TIFFScanlineSize64(tif) * height;
  return internal::CheckDataHolds("tiff", width, height, total, raw / ratio);
}

Error Failure(const MemFile& f, const char* what) {
  return Errorf("tiff: %s", f.error.empty() ? std::string(what) : f.error);
}

}  // namespace

namespace internal {

Result<Config> TIFFConfig(std::string_view data) {
  MemFile f{data};
  Handle h;
  h.tif = Open(&f, "rm");
  if (h.tif == nullptr) return Failure(f, "invalid header");
  uint32_t width = 0, height = 0;
  if (!TIFFGetField(h.tif, TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(h.tif, TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0 ||
      width > 0x7fffffff || height > 0x7fffffff) {
    return New("tiff: invalid dimensions");
  }
  return Config{"tiff", static_cast<int>(width), static_cast<int>(height)};
}

Result<Image> TIFFDecode(std::string_view data, const DecodeOptions& options) {
  MemFile f{data};
  Handle h;
  h.tif = Open(&f, "rm");
  if (h.tif == nullptr) return Failure(f, "invalid header");
  uint32_t width = 0, height = 0;
  TIFFGetField(h.tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(h.tif, TIFFTAG_IMAGELENGTH, &height);
  if (Error err = CheckPixels("tiff", width, height, options.max_pixels)) return err;
  char why[1024];
  if (!TIFFRGBAImageOK(h.tif, why)) return Errorf("tiff: %s", std::string(why));
  if (Error err = CheckStrips(h.tif, data.size(), width, height)) return err;
  Image img(static_cast<int>(width), static_cast<int>(height));
  // The raster is one uint32 per pixel holding R, G, B, A from the low byte up, which on a
  // little-endian machine is exactly our byte order.
  static_assert(std::endian::native == std::endian::little);
  if (!TIFFReadRGBAImageOriented(h.tif, width, height, reinterpret_cast<uint32_t*>(img.data()),
                                 ORIENTATION_TOPLEFT, 1)) {
    return Failure(f, "cannot read image data");
  }
  // libtiff hands back premultiplied colour; our images keep straight alpha.
  bool opaque = true;
  uint8_t* p = img.data();
  for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i, p += 4) {
    unsigned a = p[3];
    if (a == 255) continue;
    opaque = false;
    if (a == 0) {
      p[0] = p[1] = p[2] = 0;
      continue;
    }
    for (int c = 0; c < 3; ++c) {
      unsigned v = (p[c] * 255u + a / 2) / a;
      p[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
  }
  if (opaque) img.MarkOpaque();
  return img;
}

}  // namespace internal

Result<std::string> EncodeTIFF(const Image& img) {
  if (img.empty()) return New("tiff: cannot encode an empty image");
  std::string out;
  MemFile f;
  f.out = &out;
  Handle h;
  h.tif = Open(&f, "w");
  if (h.tif == nullptr) return Failure(f, "cannot start encoding");
  bool opaque = img.IsOpaque();
  uint16_t samples = opaque ? 3 : 4;
  TIFF* tif = h.tif;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(img.width()));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(img.height()));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  if (!opaque) {
    uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  std::vector<uint8_t> rgb(opaque ? static_cast<size_t>(img.width()) * 3 : 0);
  for (int y = 0; y < img.height(); ++y) {
    void* row = const_cast<uint8_t*>(img.row(y));
    if (opaque) {
      const uint8_t* s = img.row(y);
      for (int x = 0; x < img.width(); ++x) std::memcpy(&rgb[static_cast<size_t>(x) * 3], s + x * 4, 3);
      row = rgb.data();
    }
    if (TIFFWriteScanline(tif, row, static_cast<uint32_t>(y), 0) < 0) {
      return Failure(f, "cannot write image data");
    }
  }
  TIFFClose(h.tif);
  h.tif = nullptr;
  if (!f.error.empty()) return Failure(f, "");
  return out;
}

}  // namespace hov::image
