// JPEG through libjpeg(-turbo). The library reports fatal errors through error_exit, which we
// turn into a longjmp back to the call that started the work; only C frames of the library lie
// between, so no C++ destructor is skipped. Warnings are silenced, except that data that ends
// early (at the end of the file, or at a marker such as a kept EOI) stops the decoding with an
// error at once: a truncated file would otherwise decode as grey padding. Memory is bounded
// before decoding starts: progressive and multi-scan files keep every coefficient of the image,
// and a file must be long enough to hold the blocks it declares. A progressive
// file may repeat a scan of a few bytes without end, each repeat costing a pass over the whole
// image, so a file under a megabyte could keep the decoder busy for minutes: too many scans is an
// error (see JPEGScanLimit).
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "media/image/codecs.h"

namespace hov::image {

namespace {

// libjpeg-turbo's own tools refuse more than 500 scans; real encoders write about ten. Each scan
// costs roughly a pass over the pixels, so large images get fewer: at most the work of 64 scans
// of an image at the pixel cap (a few seconds), which still leaves 64 scans at that size.
constexpr int kMaxScans = 500;
constexpr uint64_t kScanPixelBudget = 64 * kMaxPixels;

// The most memory libjpeg may take for one decode (its own pools, not our pixels): a
// progressive image keeps 128 bytes of coefficients per 8x8 block of every component, which
// is 256 MB for some 85 megapixels with subsampled colour, or 40 in full colour.
constexpr uint64_t kMaxCoefficientBytes = uint64_t{256} << 20;
constexpr long kMaxLibraryMemory = static_cast<long>(kMaxCoefficientBytes + (uint64_t{64} << 20));
constexpr uint64_t kCoefficientBytesPerBlock = 128;  // DCTSIZE2 JCOEFs

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  bool truncated = false;
  char message[JMSG_LENGTH_MAX] = {};
};

void OnErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->jump, 1);
}

// Called before every unit of input the decoder consumes, so a scan past the limit stops the
// work before its data is decoded.
void OnProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  const int limit = internal::JPEGScanLimit(d->image_width, d->image_height);
  if (d->input_scan_number <= limit) return;
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::snprintf(err->message, sizeof err->message,
                "too many progressive scans (more than %d for %ux%u pixels)", limit,
                d->image_width, d->image_height);
  longjmp(err->jump, 1);
}

// Data that runs out, at the end of the file or at a marker inside the entropy-coded data,
// stops the work: libjpeg would pad the rest of the image with grey and call it a success.
void OnMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  const int code = cinfo->err->msg_code;
  if (code != JWRN_JPEG_EOF && code != JWRN_HIT_MARKER) return;
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  err->truncated = true;
  std::snprintf(err->message, sizeof err->message, "unexpected EOF");
  longjmp(err->jump, 1);
}

void InitErrors(ErrorManager* err) {
  jpeg_std_error(&err->pub);
  err->pub.error_exit = OnErrorExit;
  err->pub.emit_message = OnMessage;
}

// Destination that grows a std::string; libjpeg sees a plain byte window into it.
struct StringDest {
  jpeg_destination_mgr pub;
  std::string* out;
};

constexpr size_t kDestChunk = 64 * 1024;

void DestInit(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<StringDest*>(cinfo->dest);
  d->out->resize(kDestChunk);
  d->pub.next_output_byte = reinterpret_cast<JOCTET*>(d->out->data());
  d->pub.free_in_buffer = d->out->size();
}

boolean DestEmpty(j_compress_ptr cinfo) {
  // Called only when the whole window is full; double it.
  auto* d = reinterpret_cast<StringDest*>(cinfo->dest);
  size_t used = d->out->size();
  d->out->resize(used * 2);
  d->pub.next_output_byte = reinterpret_cast<JOCTET*>(d->out->data()) + used;
  d->pub.free_in_buffer = d->out->size() - used;
  return TRUE;
}

void DestTerm(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<StringDest*>(cinfo->dest);
  d->out->resize(d->out->size() - d->pub.free_in_buffer);
}

struct Decompressor {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  jpeg_progress_mgr progress{};
  Decompressor() {
    std::memset(&cinfo, 0, sizeof cinfo);
    InitErrors(&err);
    cinfo.err = &err.pub;
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kMaxLibraryMemory;
    progress.progress_monitor = OnProgress;
    cinfo.progress = &progress;
  }
  ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
};

// Reads the header; false on a fatal error (message in d->err).
bool ReadHeader(Decompressor* d, std::string_view data) {
  if (setjmp(d->err.jump)) return false;
  jpeg_mem_src(&d->cinfo, reinterpret_cast<const unsigned char*>(data.data()),
               static_cast<unsigned long>(data.size()));
  jpeg_read_header(&d->cinfo, TRUE);
  return true;
}

// Decodes into `img` (already sized); CMYK rows pass through `cmyk`.
bool ReadPixels(Decompressor* d, Image* img, std::vector<uint8_t>* cmyk) {
  if (setjmp(d->err.jump)) return false;
  jpeg_decompress_struct* c = &d->cinfo;
  bool is_cmyk = c->jpeg_color_space == JCS_CMYK || c->jpeg_color_space == JCS_YCCK;
  c->out_color_space = is_cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(c);
  if (static_cast<int>(c->output_width) != img->width() ||
      static_cast<int>(c->output_height) != img->height()) {
    ERREXIT(c, JERR_IMAGE_TOO_BIG);
  }
  // Adobe writes CMYK inverted; other writers store ink amounts.
  bool inverted = c->saw_Adobe_marker;
  while (c->output_scanline < c->output_height) {
    int y = static_cast<int>(c->output_scanline);
    JSAMPROW row = is_cmyk ? cmyk->data() : img->row(y);
    jpeg_read_scanlines(c, &row, 1);
    if (is_cmyk) {
      uint8_t* out = img->row(y);
      const uint8_t* in = cmyk->data();
      for (int x = 0; x < img->width(); ++x, in += 4, out += 4) {
        int cc = in[0], m = in[1], yy = in[2], k = in[3];
        if (!inverted) cc = 255 - cc, m = 255 - m, yy = 255 - yy, k = 255 - k;
        out[0] = static_cast<uint8_t>(cc * k / 255);
        out[1] = static_cast<uint8_t>(m * k / 255);
        out[2] = static_cast<uint8_t>(yy * k / 255);
        out[3] = 255;
      }
    }
  }
  jpeg_finish_decompress(c);
  return true;
}

Error Failure(const ErrorManager& err) { return Errorf("jpeg: %s", std::string(err.message)); }

uint64_t RoundUp(uint64_t n, uint64_t m) { return m == 0 ? n : (n + m - 1) / m * m; }

// The checks that the header allows before any decoding memory is taken: the coefficient
// buffer of a file that needs one, and a file long enough for its blocks (Huffman coding
// spends at least a bit on each 8x8 block of every component; arithmetic coding can spend
// less, so it is exempt).
Error CheckBlocks(const jpeg_decompress_struct& c, uint64_t file_size) {
  uint64_t blocks = 0;
  uint64_t buffered_blocks = 0;
  for (int i = 0; i < c.num_components; ++i) {
    const jpeg_component_info& comp = c.comp_info[i];
    blocks += uint64_t{comp.width_in_blocks} * comp.height_in_blocks;
    buffered_blocks += RoundUp(comp.width_in_blocks, comp.h_samp_factor) *
                       RoundUp(comp.height_in_blocks, comp.v_samp_factor);
  }
  const bool whole_image = c.progressive_mode || c.comps_in_scan < c.num_components;
  const uint64_t coefficient_bytes = buffered_blocks * kCoefficientBytesPerBlock;
  if (whole_image && coefficient_bytes > kMaxCoefficientBytes) {
    return Errorf("jpeg: image too large to decode (%dx%d pixels in %d components need %d bytes "
                  "of coefficients, limit %d)",
                  c.image_width, c.image_height, c.num_components, coefficient_bytes,
                  kMaxCoefficientBytes);
  }
  if (c.arith_code) return Error();
  return internal::CheckDataHolds("jpeg", c.image_width, c.image_height, file_size, blocks / 8);
}

}  // namespace

namespace internal {

int JPEGScanLimit(uint64_t width, uint64_t height) {
  const uint64_t pixels = width * height;
  if (pixels == 0 || kScanPixelBudget / pixels >= kMaxScans) return kMaxScans;
  return static_cast<int>(kScanPixelBudget / pixels);
}

Result<Config> JPEGConfig(std::string_view data) {
  Decompressor d;
  if (!ReadHeader(&d, data)) return Failure(d.err);
  if (d.cinfo.image_width == 0 || d.cinfo.image_height == 0) {
    return New("jpeg: invalid dimensions");
  }
  return Config{"jpeg", static_cast<int>(d.cinfo.image_width),
                static_cast<int>(d.cinfo.image_height)};
}

Result<Image> JPEGDecode(std::string_view data, const DecodeOptions& options) {
  Decompressor d;
  if (!ReadHeader(&d, data)) return Failure(d.err);
  if (Error err =
          CheckPixels("jpeg", d.cinfo.image_width, d.cinfo.image_height, options.max_pixels))
    return err;
  if (Error err = CheckBlocks(d.cinfo, data.size())) return err;
  Image img(static_cast<int>(d.cinfo.image_width), static_cast<int>(d.cinfo.image_height));
  std::vector<uint8_t> cmyk;
  if (d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK) {
    cmyk.resize(img.stride());
  }
  if (!ReadPixels(&d, &img, &cmyk)) return Failure(d.err);
  if (d.err.truncated) return New("jpeg: unexpected EOF");
  img.MarkOpaque();
  return img;
}

}  // namespace internal

namespace {

struct Compressor {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  StringDest dest;
  Compressor() {
    std::memset(&cinfo, 0, sizeof cinfo);
    InitErrors(&err);
    cinfo.err = &err.pub;
    jpeg_create_compress(&cinfo);
  }
  ~Compressor() { jpeg_destroy_compress(&cinfo); }
};

bool Compress(Compressor* z, const Image& img, int quality, std::string* out,
              std::vector<uint8_t>* rgb) {
  if (setjmp(z->err.jump)) return false;
  jpeg_compress_struct* c = &z->cinfo;
  z->dest.pub.init_destination = DestInit;
  z->dest.pub.empty_output_buffer = DestEmpty;
  z->dest.pub.term_destination = DestTerm;
  z->dest.out = out;
  c->dest = &z->dest.pub;
  c->image_width = static_cast<JDIMENSION>(img.width());
  c->image_height = static_cast<JDIMENSION>(img.height());
  bool opaque = img.IsOpaque();
  // Opaque pixels go in as RGBX; others are composited over black row by row first.
  c->input_components = opaque ? 4 : 3;
  c->in_color_space = opaque ? JCS_EXT_RGBX : JCS_RGB;
  jpeg_set_defaults(c);
  jpeg_set_quality(c, quality, TRUE);
  jpeg_start_compress(c, TRUE);
  while (c->next_scanline < c->image_height) {
    int y = static_cast<int>(c->next_scanline);
    JSAMPROW row;
    if (opaque) {
      row = const_cast<JSAMPROW>(img.row(y));
    } else {
      const uint8_t* s = img.row(y);
      uint8_t* d = rgb->data();
      for (int x = 0; x < img.width(); ++x, s += 4, d += 3) {
        unsigned a = s[3];
        d[0] = static_cast<uint8_t>((s[0] * a + 127) / 255);
        d[1] = static_cast<uint8_t>((s[1] * a + 127) / 255);
        d[2] = static_cast<uint8_t>((s[2] * a + 127) / 255);
      }
      row = rgb->data();
    }
    jpeg_write_scanlines(c, &row, 1);
  }
  jpeg_finish_compress(c);
  return true;
}

}  // namespace

Result<std::string> EncodeJPEG(const Image& img, int quality) {
  if (img.empty()) return New("jpeg: cannot encode an empty image");
  if (img.width() > JPEG_MAX_DIMENSION || img.height() > JPEG_MAX_DIMENSION) {
    return Errorf("jpeg: image is too large to encode (%dx%d)", img.width(), img.height());
  }
  quality = quality < 1 ? 1 : quality > 100 ? 100 : quality;
  std::string out;
  std::vector<uint8_t> rgb;
  if (!img.IsOpaque()) rgb.resize(static_cast<size_t>(img.width()) * 3);
  Compressor z;
  if (!Compress(&z, img, quality, &out, &rgb)) return Failure(z.err);
  return out;
}

}  // namespace hov::image
