#include "media/image/image.h"

#include <png.h>
#include <stdio.h>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "media/image/codecs.h"
#include "testing/media/hostile_images.h"
#include "testing/media/test_images.h"

namespace hov::image {
namespace {

using testutil::Gradient;
using testutil::PNGHeaderOnly;
using testutil::ProgressiveJPEG;
using testutil::ProgressiveCMYKJPEG;
using testutil::TIFFHeaderOnly;
using testutil::WebPLossless;
using testutil::SetAlpha;
using ::testing::HasSubstr;

void Put32(std::string& s, size_t at, uint32_t v) {  // little endian
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
void Put16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}

// A BMP with a 40-byte (or 108-byte V4) info header; `pixels` are the raw rows as stored.
std::string BMP(int width, int height, int bpp, uint32_t compression, const std::string& extra,
                const std::string& pixels, uint32_t info_size = 40) {
  std::string s(14 + info_size, '\0');
  s[0] = 'B';
  s[1] = 'M';
  uint32_t offset = static_cast<uint32_t>(14 + info_size + extra.size());
  Put32(s, 2, static_cast<uint32_t>(offset + pixels.size()));
  Put32(s, 10, offset);
  Put32(s, 14, info_size);
  Put32(s, 18, static_cast<uint32_t>(width));
  Put32(s, 22, static_cast<uint32_t>(height));
  Put16(s, 26, 1);
  Put16(s, 28, static_cast<uint16_t>(bpp));
  Put32(s, 30, compression);
  if (bpp <= 8) Put32(s, 46, static_cast<uint32_t>(extra.size() / 4));  // palette entries
  return s + extra + pixels;
}

int MaxDiff(const Image& a, const Image& b) {
  int worst = 0;
  for (size_t i = 0, n = a.stride() * a.height(); i < n; ++i) {
    worst = std::max(worst, std::abs(int{a.data()[i]} - int{b.data()[i]}));
  }
  return worst;
}

Image MustDecode(const std::string& bytes) {
  Result<Image> img = Decode(bytes);
  EXPECT_TRUE(img.ok()) << img.error().Message();
  return img.ok() ? std::move(img).value() : Image();
}

TEST(ImageCodecs, EncodeDecodeRoundTrips) {
  Image opaque = Gradient(67, 41, 20);
  Image translucent = Gradient(67, 41, 20);
  SetAlpha(translucent, 10, 5, 40, 30, 0);
  SetAlpha(translucent, 40, 5, 60, 30, 128);
  // What a JPEG holds of the translucent image: colour composited over black.
  Image over_black = translucent;
  for (size_t i = 0; i < over_black.stride() * over_black.height(); i += 4) {
    uint8_t* p = over_black.data() + i;
    for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * p[3] + 127) / 255);
    p[3] = 255;
  }
  // Straight alpha of fully transparent pixels carries no colour through formats that store
  // premultiplied data; compare them as transparent black.
  Image translucent_clean = translucent;
  for (size_t i = 0; i < translucent_clean.stride() * translucent_clean.height(); i += 4) {
    uint8_t* p = translucent_clean.data() + i;
    if (p[3] == 0) p[0] = p[1] = p[2] = 0;
  }
  struct Case {
    const char* name;
    std::function<Result<std::string>(const Image&)> encode;
    const char* format;
    bool lossless;
  };
  const Case cases[] = {
      {"png", [](const Image& i) { return EncodePNG(i); }, "png", true},
      {"tiff", [](const Image& i) { return EncodeTIFF(i); }, "tiff", true},
      {"jpeg", [](const Image& i) { return EncodeJPEG(i, 95); }, "jpeg", false},
  };
  for (const Case& c : cases) {
    for (const Image* src : {&opaque, &translucent}) {
      SCOPED_TRACE(std::string(c.name) + (src == &opaque ? " opaque" : " translucent"));
      Result<std::string> bytes = c.encode(*src);
      ASSERT_TRUE(bytes.ok()) << bytes.error().Message();
      Result<Config> cfg = DecodeConfig(*bytes);
      ASSERT_TRUE(cfg.ok()) << cfg.error().Message();
      EXPECT_EQ(cfg->format, c.format);
      EXPECT_EQ(cfg->width, 67);
      EXPECT_EQ(cfg->height, 41);
      Image got = MustDecode(*bytes);
      ASSERT_EQ(got.width(), 67);
      ASSERT_EQ(got.height(), 41);
      if (c.lossless) {
        const Image& want = src == &opaque ? opaque : translucent_clean;
        Image cleaned = got;
        for (size_t i = 0; i < cleaned.stride() * cleaned.height(); i += 4) {
          if (cleaned.data()[i + 3] == 0) cleaned.data()[i] = cleaned.data()[i + 1] = cleaned.data()[i + 2] = 0;
        }
        EXPECT_LE(MaxDiff(cleaned, want), c.format == std::string("tiff") ? 1 : 0);
        EXPECT_EQ(got.IsOpaque(), src == &opaque);
      } else {
        EXPECT_TRUE(got.IsOpaque());
        EXPECT_LE(MaxDiff(got, src == &opaque ? opaque : over_black), 40);
        // Averages must agree closely, which catches a channel swap or a missed composite.
        long sum_got = 0, sum_want = 0;
        const Image& want = src == &opaque ? opaque : over_black;
        for (size_t i = 0; i < got.stride() * got.height(); ++i) {
          sum_got += got.data()[i];
          sum_want += want.data()[i];
        }
        EXPECT_NEAR(double(sum_got) / sum_want, 1.0, 0.01);
      }
    }
  }
}

// A 16-bit grey PNG with no gamma chunk, every sample `value`.
std::string Grey16PNG(int width, int height, uint16_t value) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row;
  for (int x = 0; x < width; ++x) {
    row.push_back(static_cast<png_byte>(value >> 8));
    row.push_back(static_cast<png_byte>(value & 0xFF));
  }
  for (int y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  std::string out(buf, len);
  std::free(buf);
  return out;
}

TEST(ImageCodecs, SixteenBitPNGKeepsItsTones) {
  Result<Image> img = Decode(Grey16PNG(3, 2, 0x8000));
  ASSERT_TRUE(img.ok()) << img.error().Message();
  EXPECT_TRUE(img->IsOpaque());
  const uint8_t* p = img->row(1) + 4;
  EXPECT_EQ(p[0], 128);
  EXPECT_EQ(p[1], 128);
  EXPECT_EQ(p[2], 128);
}

TEST(ImageCodecs, DecodesGIFFirstFrame) {
  const uint8_t palette[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  for (bool interlace : {false, true}) {
    for (int transparent : {-1, 2}) {
      SCOPED_TRACE(::testing::Message() << "interlace " << interlace << " transparent "
                                        << transparent);
      std::string gif = testutil::EncodeGIF(13, 11, transparent, interlace);
      Result<Config> cfg = DecodeConfig(gif);
      ASSERT_TRUE(cfg.ok()) << cfg.error().Message();
      EXPECT_EQ(cfg->format, "gif");
      EXPECT_EQ(cfg->width, 13);
      Image img = MustDecode(gif);
      ASSERT_EQ(img.height(), 11);
      for (int y = 0; y < 11; ++y) {
        for (int x = 0; x < 13; ++x) {
          const uint8_t* p = img.row(y) + x * 4;
          int index = (x + y) % 4;
          if (index == transparent) {
            EXPECT_EQ(p[3], 0) << x << "," << y;
          } else {
            ASSERT_EQ(std::memcmp(p, palette[index], 3), 0) << x << "," << y;
            EXPECT_EQ(p[3], 255);
          }
        }
      }
      EXPECT_EQ(img.IsOpaque(), transparent < 0);
    }
  }
}

TEST(ImageCodecs, DecodesWebP) {
  Image src = Gradient(31, 17, 30);
  SetAlpha(src, 0, 0, 5, 5, 77);
  std::string webp = WebPLossless(src);
  Result<Config> cfg = DecodeConfig(webp);
  ASSERT_TRUE(cfg.ok()) << cfg.error().Message();
  EXPECT_EQ(cfg->format, "webp");
  EXPECT_EQ(cfg->width, 31);
  EXPECT_EQ(cfg->height, 17);
  Image got = MustDecode(webp);
  EXPECT_EQ(MaxDiff(got, src), 0);
  EXPECT_FALSE(got.IsOpaque());
}

TEST(ImageCodecs, DecodesBMPVariants) {
  // 3x2 24-bit bottom-up: rows are padded to 12 bytes and stored last row first, BGR.
  std::string rows24 =
      std::string("\x03\x02\x01\x06\x05\x04\x09\x08\x07\0\0\0", 12) +   // bottom row (y=1)
      std::string("\x0c\x0b\x0a\x0f\x0e\x0d\x12\x11\x10\0\0\0", 12);  // top row (y=0)
  // 2x2 8-bit top-down with a two-colour palette.
  std::string palette("\xff\x00\x00\x00\x00\x00\xff\x00", 8);  // blue, red (BGRx)
  std::string rows8("\x00\x01\0\0\x01\x00\0\0", 8);
  // 1x1 32-bit V4 header with bit-field masks including alpha.
  std::string rows32("\x11\x22\x33\x80", 4);
  std::string v4 = BMP(1, 1, 32, 3, "", rows32, 108);
  Put32(v4, 54, 0x00ff0000);
  Put32(v4, 58, 0x0000ff00);
  Put32(v4, 62, 0x000000ff);
  Put32(v4, 66, 0xff000000);
  struct Case {
    const char* name;
    std::string bytes;
    int width, height;
    std::vector<uint8_t> rgba;
  };
  const Case cases[] = {
      {"24-bit", BMP(3, 2, 24, 0, "", rows24), 3, 2,
       {0x0a, 0x0b, 0x0c, 255, 0x0d, 0x0e, 0x0f, 255, 0x10, 0x11, 0x12, 255,
        0x01, 0x02, 0x03, 255, 0x04, 0x05, 0x06, 255, 0x07, 0x08, 0x09, 255}},
      {"8-bit top-down", BMP(2, -2, 8, 0, palette, rows8), 2, 2,
       {0, 0, 255, 255, 255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255}},
      {"32-bit bitfields", v4, 1, 1, {0x33, 0x22, 0x11, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Config> cfg = DecodeConfig(c.bytes);
    ASSERT_TRUE(cfg.ok()) << cfg.error().Message();
    EXPECT_EQ(cfg->format, "bmp");
    EXPECT_EQ(cfg->width, c.width);
    EXPECT_EQ(cfg->height, c.height);
    Image img = MustDecode(c.bytes);
    ASSERT_EQ(img.stride() * img.height(), c.rgba.size());
    EXPECT_EQ(std::vector<uint8_t>(img.data(), img.data() + c.rgba.size()), c.rgba);
  }
  // Compressed bitmaps and absurd bit depths are refused, not misread.
  EXPECT_FALSE(DecodeConfig(BMP(2, 2, 8, 1, palette, rows8)).ok());
  EXPECT_FALSE(DecodeConfig(BMP(2, 2, 7, 0, "", rows8)).ok());
  EXPECT_FALSE(Decode(BMP(2, 2, 8, 0, std::string(4, '\0'), rows8)).ok())
      << "palette index 1 is outside a one-colour palette";
}

// Every format's encoding, truncated or with bytes flipped, must give an error or an image, never
// a crash.
TEST(ImageCodecs, SurvivesTruncatedAndCorruptInput) {
  Image src = Gradient(40, 30, 25);
  SetAlpha(src, 0, 0, 4, 4, 10);
  Image opaque = Gradient(40, 30, 25);
  std::string v4 = BMP(2, 2, 24, 0, "", std::string(16, '\x40'));
  const std::pair<const char*, std::string> fixtures[] = {
      {"png", *EncodePNG(src)},
      {"jpeg", *EncodeJPEG(opaque, 80)},
      {"tiff", *EncodeTIFF(src)},
      {"gif", testutil::EncodeGIF(40, 30, 1, true)},
      {"webp", WebPLossless(src)},
      {"bmp", v4},
  };
  std::mt19937 rng(7);
  for (const auto& [name, bytes] : fixtures) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Decode(bytes).ok());
    for (size_t cut : {size_t{0}, size_t{1}, size_t{7}, size_t{20}, bytes.size() / 2,
                       bytes.size() - 1}) {
      Result<Image> img = Decode(bytes.substr(0, cut));
      if (cut <= bytes.size() / 2) {
        EXPECT_FALSE(img.ok()) << "cut at " << cut;
      }
    }
    for (int round = 0; round < 300; ++round) {
      std::string bad = bytes;
      for (int k = 0; k < 4; ++k) {
        size_t at = std::uniform_int_distribution<size_t>(0, bad.size() - 1)(rng);
        bad[at] = static_cast<char>(rng());
      }
      (void)DecodeConfig(bad);
      (void)Decode(bad);
    }
  }
}

TEST(ImageCodecs, RefusesDecompressionBombs) {
  std::string jpeg = *EncodeJPEG(Gradient(16, 16), 80);
  // Patch the frame header to 60000 x 60000 (3.6 gigapixels).
  size_t sof = jpeg.find("\xff\xc0");
  ASSERT_NE(sof, std::string::npos);
  jpeg[sof + 5] = jpeg[sof + 7] = static_cast<char>(60000 >> 8);
  jpeg[sof + 6] = jpeg[sof + 8] = static_cast<char>(60000 & 0xff);
  std::string gif = testutil::EncodeGIF(4, 4);
  gif[6] = gif[7] = gif[8] = gif[9] = '\xff';  // 65535 x 65535 screen
  size_t desc = gif.find(',');  // image descriptor: patch the frame to the same size
  ASSERT_NE(desc, std::string::npos);
  gif[desc + 5] = gif[desc + 6] = gif[desc + 7] = gif[desc + 8] = '\xff';
  std::string webp = WebPLossless(Gradient(4, 4));
  ASSERT_EQ(webp.substr(12, 4), "VP8L");
  // The lossless header packs width-1 and height-1 in 14 bits each: patch both to 16383.
  uint32_t bits = 0;
  for (int i = 3; i >= 0; --i) bits = bits << 8 | static_cast<uint8_t>(webp[21 + i]);
  Put32(webp, 21, bits | 0x0fffffff);
  struct Bomb {
    std::string bytes;
    int width, height;
  };
  const Bomb bombs[] = {
      {PNGHeaderOnly(30000, 30000), 30000, 30000},
      {jpeg, 60000, 60000},
      {gif, 65535, 65535},
      {webp, 16384, 16384},
      {BMP(20000, 20000, 24, 0, "", ""), 20000, 20000},
      {TIFFHeaderOnly(20000, 20000), 20000, 20000},
      // Within the pixel cap, but a side this long would make resampling cost gigabytes.
      {BMP(100'000'000, 1, 1, 0, std::string(8, '\0'), ""), 100'000'000, 1},
      {BMP(1, 100'000'000, 1, 0, std::string(8, '\0'), ""), 1, 100'000'000},
      {TIFFHeaderOnly(100'000'000, 1), 100'000'000, 1},
      {TIFFHeaderOnly(1, 100'000'000), 1, 100'000'000},
  };
  for (const Bomb& b : bombs) {
    Result<Config> cfg = DecodeConfig(b.bytes);
    ASSERT_TRUE(cfg.ok()) << cfg.error().Message();
    SCOPED_TRACE(::testing::Message() << cfg->format << " " << b.width << "x" << b.height);
    EXPECT_EQ(cfg->width, b.width);
    EXPECT_EQ(cfg->height, b.height);
    Result<Image> img = Decode(b.bytes);
    ASSERT_FALSE(img.ok());
    EXPECT_THAT(img.error().Message(), HasSubstr("too large"));
  }
  // An image at the side cap still decodes.
  Result<Image> thin = Decode(*EncodeTIFF(testutil::Grey(kMaxSide, 1)));
  ASSERT_TRUE(thin.ok()) << thin.error().Message();
  EXPECT_EQ(thin->width(), kMaxSide);
  EXPECT_TRUE(Image(kMaxSide + 1, 1).empty());
}

TEST(ImageCodecs, ShortFilesDeclaringLargeImagesAreRefusedBeforeDecoding) {
  std::string webp = WebPLossless(Gradient(64, 64, 30));
  const struct {
    const char* name;
    std::string bytes;
    const char* want;
  } cases[] = {
      {"png header", PNGHeaderOnly(10000, 10000), "truncated image data"},
      {"gif header", testutil::GIFDeclaring(10000, 10000), "truncated image data"},
      {"tiff header", TIFFHeaderOnly(10000, 10000), "truncated image data"},
      {"baseline jpeg header", testutil::JPEGDeclaring(10000, 10000), "truncated image data"},
      {"cut webp", webp.substr(0, webp.size() / 2), "truncated image data"},
      // Progressive files keep every coefficient: 800 MB for this one, whatever its length.
      {"progressive cmyk jpeg", ProgressiveCMYKJPEG(10000, 10000), "bytes of coefficients"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Image> img = Decode(c.bytes);
    ASSERT_FALSE(img.ok());
    EXPECT_THAT(img.error().Message(), HasSubstr(c.want));
  }
  // The same file at its own size still decodes.
  EXPECT_EQ(MustDecode(ProgressiveCMYKJPEG(8, 8)).height(), 8);
}

TEST(ImageCodecs, JPEGDataEndingAtAKeptEndMarkerIsAnError) {
  // libjpeg warns and pads the rest of the image with grey.
  Result<Image> img = Decode(testutil::JPEGCutBeforeEnd(256, 256));
  ASSERT_FALSE(img.ok());
  EXPECT_EQ(img.error().Message(), "jpeg: unexpected EOF");
}

// Where each scan (SOS marker through its entropy-coded data) of a JPEG begins and ends.
std::vector<std::pair<size_t, size_t>> Scans(const std::string& j) {
  std::vector<std::pair<size_t, size_t>> scans;
  auto byte = [&](size_t i) { return static_cast<uint8_t>(j[i]); };
  size_t pos = 2;  // after SOI
  while (pos + 4 <= j.size() && byte(pos) == 0xFF && byte(pos + 1) != 0xD9) {
    size_t next = pos + 2 + (size_t{byte(pos + 2)} << 8 | byte(pos + 3));
    if (byte(pos + 1) == 0xDA) {
      // Entropy-coded data ends at the first marker other than a stuffed 0xFF or a restart.
      while (next + 1 < j.size() &&
             !(byte(next) == 0xFF && byte(next + 1) != 0 && (byte(next + 1) & 0xF8) != 0xD0)) {
        ++next;
      }
      scans.emplace_back(pos, next);
    }
    pos = next;
  }
  return scans;
}

TEST(ImageCodecs, RefusesEndlessProgressiveScans) {
  // Repeating the first (DC) scan is legal enough to decode, and each repeat costs a pass over
  // the whole image: a small file of many repeats would keep the decoder busy for minutes.
  std::string base = ProgressiveJPEG(Gradient(16, 16, 20));
  auto scans = Scans(base);
  ASSERT_GE(scans.size(), 2u);
  ASSERT_EQ(base.substr(scans.back().second), "\xff\xd9");
  const auto [first_begin, first_end] = scans.front();
  std::string first = base.substr(first_begin, first_end - first_begin);
  auto with_scans = [&](size_t total) {
    std::string j = base.substr(0, first_end);
    for (size_t n = scans.size(); n < total; ++n) j += first;
    return j + base.substr(first_end);
  };
  Image plain = MustDecode(base);
  EXPECT_EQ(plain.width(), 16);
  Result<Image> at_limit = Decode(with_scans(500));
  ASSERT_TRUE(at_limit.ok()) << at_limit.error().Message();
  EXPECT_EQ(at_limit->width(), 16);
  Result<Image> over = Decode(with_scans(501));
  ASSERT_FALSE(over.ok());
  EXPECT_THAT(over.error().Message(), HasSubstr("too many progressive scans"));
  // Large images allow fewer scans, so the refusal comes within a few seconds at any size.
  EXPECT_EQ(internal::JPEGScanLimit(16, 16), 500);
  EXPECT_EQ(internal::JPEGScanLimit(3500, 3500), 500);
  EXPECT_EQ(internal::JPEGScanLimit(10000, 10000), 64);
  EXPECT_EQ(internal::JPEGScanLimit(4000, 4000), 400);
}

TEST(ImageCodecs, UnknownFormatsAreErrors) {
  for (std::string bytes : {std::string(), std::string("hello world, not an image"),
                            std::string("\x89PNG\r\n\x1a\n", 8)}) {
    EXPECT_FALSE(DecodeConfig(bytes).ok());
    EXPECT_FALSE(Decode(bytes).ok());
  }
}

TEST(ResizeLanczos3, FlatColourStaysFlatBothWays) {
  Image flat(50, 30);
  for (size_t i = 0; i < flat.stride() * 30; i += 4) {
    flat.data()[i] = 10, flat.data()[i + 1] = 200, flat.data()[i + 2] = 99, flat.data()[i + 3] = 255;
  }
  for (auto [w, h] : {std::pair{17, 9}, std::pair{120, 77}, std::pair{50, 1}}) {
    Image out = ResizeLanczos3(flat, w, h);
    ASSERT_EQ(out.width(), w);
    ASSERT_EQ(out.height(), h);
    for (size_t i = 0; i < out.stride() * h; i += 4) {
      ASSERT_EQ(std::vector<int>(out.data() + i, out.data() + i + 4),
                (std::vector<int>{10, 200, 99, 255}));
    }
  }
}

TEST(ResizeLanczos3, KeepsGradientsInPlace) {
  // A horizontal ramp shrunk by 4 must sample each output at its centre: a half-pixel shift of
  // the kernel would show as an offset of about a whole grey level per output pixel.
  Image ramp(400, 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 400; ++x) {
      uint8_t v = static_cast<uint8_t>(x * 255 / 399);
      uint8_t* p = ramp.row(y) + x * 4;
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  }
  Image out = ResizeLanczos3(ramp, 100, 2);
  for (int x = 5; x < 95; ++x) {
    double want = ((x + 0.5) * 4 - 0.5) * 255.0 / 399.0;
    EXPECT_NEAR(out.row(1)[x * 4], want, 1.5) << x;
  }
}

TEST(ResizeLanczos3, TransparentColourDoesNotBleed) {
  // Left half: fully transparent but with red colour values; right half: opaque blue.
  Image img(64, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = img.row(y) + x * 4;
      if (x < 32) {
        p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 0;
      } else {
        p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 255;
      }
    }
  }
  Image out = ResizeLanczos3(img, 21, 5);
  EXPECT_FALSE(out.IsOpaque());
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 21; ++x) {
      const uint8_t* p = out.row(y) + x * 4;
      if (p[3] != 0) {
        EXPECT_EQ(p[0], 0) << x << "," << y << " alpha " << int{p[3]};
      }
    }
  }
  EXPECT_EQ(out.row(2)[20 * 4 + 3], 255);
  EXPECT_EQ(out.row(2)[0 * 4 + 3], 0);
}

}  // namespace
}  // namespace hov::image
