// Mutation fuzzing of every decoder, seeded with a small valid file of each format and with
// the hostile files the decoders refuse: headers that declare large images, a progressive CMYK
// bomb, a JPEG cut short before its kept end marker.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media/image/image.h"
#include "testing/fuzz/fuzz.h"
#include "testing/media/hostile_images.h"
#include "testing/media/test_images.h"

namespace hov::image {
namespace {

TEST(ImageFuzz, DecodersRefuseOrDecodeWithinTheirLimits) {
  using namespace testutil;
  const Image src = Gradient(24, 16, 30);
  const std::vector<std::string> seeds = {
      *EncodePNG(src),
      *EncodeJPEG(src, 80),
      *EncodeTIFF(src),
      EncodeGIF(24, 16, 1, true),
      WebPLossless(src),
      ProgressiveCMYKJPEG(8, 8),
      PNGHeaderOnly(10000, 10000),
      GIFDeclaring(10000, 10000),
      TIFFHeaderOnly(10000, 10000),
      JPEGDeclaring(10000, 10000),
      ProgressiveCMYKJPEG(10000, 10000),
      JPEGCutBeforeEnd(64, 64),
  };
  testutil::fuzz::Options options;
  options.max_len = 16 << 10;
  options.dictionary = {"IHDR", "IDAT", "\xff\xc2", "\xff\xda", "\xff\xd9", ",", "\xff\xff"};
  // Mutants may declare any size the data can hold; a small cap keeps each one's pixels small,
  // as the decoders' own limits are what is under test.
  DecodeOptions decode;
  decode.max_pixels = 1 << 20;
  testutil::fuzz::Run(seeds, [&](std::string_view in) {
    (void)DecodeConfig(in);
    Result<Image> img = Decode(in, decode);
    if (!img.ok()) return;
    ASSERT_LE(uint64_t(img->width()) * uint64_t(img->height()), decode.max_pixels);
  }, options);
}

}  // namespace
}  // namespace hov::image
