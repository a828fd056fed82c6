#include "media/compress/compress.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "media/compress/compress_internal.h"
#include "media/image/image.h"
#include "noctra_pb/noctra.pb.h"
#include "testing/media/test_images.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"

namespace hov::media {
namespace {

using testutil::EncodeGIF;
using testutil::Gradient;
using testutil::SetAlpha;
using ::testing::ElementsAre;

std::shared_ptr<const Media> MediaOf(std::string mime, std::string bytes) {
  auto m = std::make_shared<Media>();
  m->set_mime_type(std::move(mime));
  m->set_inline_data(std::move(bytes));
  m->set_description("kept");
  m->set_media_id("id-1");
  return m;
}

image::Config ConfigOf(const Media& m) {
  Result<image::Config> cfg = image::DecodeConfig(m.inline_data());
  EXPECT_TRUE(cfg.ok()) << cfg.error().Message();
  return cfg.ok() ? *cfg : image::Config{};
}

TEST(CompressConfigFromProto, DefaultsAndOverrides) {
  using Proto = ::brm::noctra_pb::MediaCompressionConfig;
  auto make = [](auto set) {
    Proto p;
    set(p);
    return p;
  };
  struct Case {
    const char* name;
    Proto proto;
    CompressConfig want;
  };
  const Case cases[] = {
      {"empty", Proto(), CompressConfig{}},
      {"zeros and out of range", make([](Proto& p) {
         p.set_max_side(0);
         p.set_max_bytes(0);
         p.set_jpeg_quality(0);
       }),
       CompressConfig{}},
      {"quality 101", make([](Proto& p) { p.set_jpeg_quality(101); }), CompressConfig{}},
      {"negative transcode disables it", make([](Proto& p) { p.set_transcode_min_bytes(-5); }),
       CompressConfig{5242880, 2000, 85, 0}},
      {"all set", make([](Proto& p) {
         p.set_max_side(1024);
         p.set_max_bytes(1000);
         p.set_jpeg_quality(100);
         p.set_transcode_min_bytes(7);
       }),
       CompressConfig{1000, 1024, 100, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompressConfig got = CompressConfigFromProto(&c.proto);
    EXPECT_EQ(got.MaxBytes, c.want.MaxBytes);
    EXPECT_EQ(got.MaxSide, c.want.MaxSide);
    EXPECT_EQ(got.JPEGQuality, c.want.JPEGQuality);
    EXPECT_EQ(got.TranscodeMinBytes, c.want.TranscodeMinBytes);
  }
  CompressConfig none = CompressConfigFromProto(nullptr);
  EXPECT_EQ(none.MaxBytes, 5242880);
  EXPECT_EQ(none.MaxSide, 2000u);
  EXPECT_EQ(none.JPEGQuality, 85);
  EXPECT_EQ(none.TranscodeMinBytes, 131072);
}

// A 1000x800 noisy PNG of a few hundred KiB: inside every limit, but heavy enough to transcode.
TEST(CompressMedia, LargeOpaquePNGBecomesJPEGAtOriginalSize) {
  image::Image opaque = Gradient(1000, 800, 6);
  std::string png = *image::EncodePNG(opaque);
  ASSERT_GE(png.size(), 131072u);
  ASSERT_LE(internal::EncodedSize(png.size()), 5242880);
  auto in = MediaOf("image/png", png);
  std::shared_ptr<const Media> out = CompressMedia(in, CompressConfig{});
  ASSERT_NE(out, in);
  EXPECT_EQ(out->mime_type(), "image/jpeg");
  EXPECT_LE(out->inline_data().size(), png.size() / 4 * 3);
  image::Config cfg = ConfigOf(*out);
  EXPECT_EQ(cfg.format, "jpeg");
  EXPECT_EQ(cfg.width, 1000);
  EXPECT_EQ(cfg.height, 800);
  EXPECT_EQ(out->description(), "kept");
  EXPECT_EQ(out->media_id(), "id-1");
  EXPECT_EQ(in->mime_type(), "image/png") << "the input is never changed";

  // The same picture with a few translucent pixels cannot drop its alpha: unchanged.
  image::Image translucent = opaque;
  SetAlpha(translucent, 0, 0, 3, 3, 254);
  auto in2 = MediaOf("image/png", *image::EncodePNG(translucent));
  EXPECT_EQ(CompressMedia(in2, CompressConfig{}), in2);

  // Transcoding disabled: an image within limits passes untouched.
  CompressConfig off;
  off.TranscodeMinBytes = 0;
  EXPECT_EQ(CompressMedia(in, off), in);
}

TEST(CompressMedia, OversizedJPEGShrinksByQuartersDownTo199) {
  auto in = MediaOf("image/jpeg", *image::EncodeJPEG(Gradient(4000, 3000), 85));

  // With the defaults one pass at the longest side fits the budget.
  std::vector<uint64_t> sides;
  std::shared_ptr<const Media> out = internal::CompressMediaTraced(in, CompressConfig{}, &sides);
  EXPECT_THAT(sides, ElementsAre(2000u));
  image::Config cfg = ConfigOf(*out);
  EXPECT_EQ(cfg.width, 2000);
  EXPECT_EQ(cfg.height, 1500);
  EXPECT_EQ(out->mime_type(), "image/jpeg");

  // A budget nothing fits walks the whole chain and returns the first target at or below 256.
  CompressConfig tight;
  tight.MaxBytes = 1;
  sides.clear();
  out = internal::CompressMediaTraced(in, tight, &sides);
  EXPECT_THAT(sides, ElementsAre(2000u, 1500u, 1125u, 843u, 632u, 474u, 355u, 266u, 199u));
  cfg = ConfigOf(*out);
  EXPECT_EQ(cfg.format, "jpeg");
  EXPECT_EQ(cfg.width, 199);
  EXPECT_EQ(cfg.height, 149);
}

TEST(CompressMedia, HeavyImageWithinSideStartsFromBudgetRatio) {
  image::Image img = Gradient(900, 600, 40);
  SetAlpha(img, 0, 0, 10, 10, 100);  // keeps it PNG
  std::string png = *image::EncodePNG(img);
  CompressConfig config;
  config.MaxBytes = internal::EncodedSize(png.size()) / 4;
  std::vector<uint64_t> sides;
  std::shared_ptr<const Media> out =
      internal::CompressMediaTraced(MediaOf("image/png", png), config, &sides);
  ASSERT_FALSE(sides.empty());
  // About half the side for a quarter of the bytes.
  EXPECT_NEAR(static_cast<double>(sides[0]), 450, 1);
  EXPECT_EQ(out->mime_type(), "image/png");
  EXPECT_LE(internal::EncodedSize(out->inline_data().size()), config.MaxBytes);
  image::Config cfg = ConfigOf(*out);
  EXPECT_EQ(static_cast<uint64_t>(cfg.width), sides.back());

  // A small image never targets less than 256 pixels.
  std::string small = *image::EncodePNG(Gradient(300, 100, 60));
  config.MaxBytes = 10;
  sides.clear();
  out = internal::CompressMediaTraced(MediaOf("image/png", small), config, &sides);
  EXPECT_THAT(sides, ElementsAre(256u));
  EXPECT_EQ(ConfigOf(*out).width, 256);
}

TEST(CompressMedia, OutputFormatFollowsMimeType) {
  image::Image big = Gradient(2100, 300, 3);
  image::Image big_alpha = big;
  SetAlpha(big_alpha, 0, 0, 100, 100, 0);
  struct Case {
    const char* name;
    std::string mime;
    std::string bytes;
    const char* want_mime;
    const char* want_format;
  };
  const Case cases[] = {
      {"gif becomes jpeg", "image/gif", EncodeGIF(2100, 50), "image/jpeg", "jpeg"},
      {"tif", "image/tif", *image::EncodeTIFF(big), "image/tiff", "tiff"},
      {"tiff", "image/tiff", *image::EncodeTIFF(big), "image/tiff", "tiff"},
      {"opaque png transcodes", "image/png", *image::EncodePNG(big), "image/jpeg", "jpeg"},
      {"transparent png stays png", "image/png", *image::EncodePNG(big_alpha), "image/png", "png"},
      {"webp under another name", "image/webp", *image::EncodePNG(big_alpha), "image/jpeg",
       "jpeg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = MediaOf(c.mime, c.bytes);
    std::shared_ptr<const Media> out = CompressMedia(in, CompressConfig{});
    ASSERT_NE(out, in);
    EXPECT_EQ(out->mime_type(), c.want_mime);
    image::Config cfg = ConfigOf(*out);
    EXPECT_EQ(cfg.format, c.want_format);
    EXPECT_EQ(cfg.width, 2000);
    EXPECT_EQ(out->description(), "kept");
  }
}

TEST(CompressMedia, ReturnsUnhandledMediaUnchanged) {
  std::string gif = EncodeGIF(300, 200);
  std::string png = *image::EncodePNG(Gradient(3000, 10, 5));
  auto blob = std::make_shared<Media>();
  blob->set_mime_type("image/png");
  blob->mutable_blobref()->set_blob_id("b");
  const std::pair<const char*, std::shared_ptr<const Media>> cases[] = {
      {"gif within limits", MediaOf("image/gif", gif)},
      {"not an image", MediaOf("text/plain", png)},
      {"upper-case mime is not an image", MediaOf("IMAGE/PNG", png)},
      {"no inline bytes", blob},
      {"empty inline bytes", MediaOf("image/png", "")},
      {"undecodable", MediaOf("image/png", "garbage bytes, not a picture")},
      {"valid header, truncated body", MediaOf("image/png", png.substr(0, png.size() / 2))},
  };
  for (const auto& [name, media] : cases) {
    EXPECT_EQ(CompressMedia(media, CompressConfig{}), media) << name;
  }
  EXPECT_EQ(CompressMedia(nullptr, CompressConfig{}), nullptr);
}

TEST(CompressSteps, SmallerAsJPEGNeedsOpaqueAndAQuarterSaved) {
  image::Image img = Gradient(200, 100, 10);
  std::string jpeg = *image::EncodeJPEG(img, 85);
  int64_t just_enough = static_cast<int64_t>((jpeg.size() + 2) / 3 * 4);  // floor(n/4)*3 >= len
  ASSERT_TRUE(internal::SmallerAsJPEG(img, just_enough, 85).has_value());
  EXPECT_EQ(*internal::SmallerAsJPEG(img, just_enough, 85), jpeg);
  EXPECT_FALSE(internal::SmallerAsJPEG(img, just_enough - 8, 85).has_value());
  image::Image translucent = img;
  SetAlpha(translucent, 5, 5, 6, 6, 200);
  EXPECT_FALSE(internal::SmallerAsJPEG(translucent, 1 << 30, 85).has_value());
}

TEST(CompressSteps, ResizeToMaxSideKeepsAspect) {
  struct Case {
    int w, h;
    uint64_t side;
    int want_w, want_h;
  };
  const Case cases[] = {
      {4000, 3000, 2000, 2000, 1500}, {3000, 4000, 2000, 1500, 2000}, {500, 500, 256, 256, 256},
      {400, 300, 400, 400, 300},      {5000, 2, 100, 100, 1},         {7, 1000, 199, 1, 199},
  };
  for (const Case& c : cases) {
    image::Image out = internal::ResizeToMaxSide(Gradient(c.w, c.h), c.side);
    EXPECT_EQ(out.width(), c.want_w) << c.w << "x" << c.h << " to " << c.side;
    EXPECT_EQ(out.height(), c.want_h) << c.w << "x" << c.h << " to " << c.side;
  }
}

TEST(CompressSteps, CompressedMediaReplacesOnlyBytesAndType) {
  Media m;
  m.set_mime_type("image/png");
  m.set_inline_data("old");
  m.set_display_name("shot.png");
  m.set_duration_seconds(1.5f);
  std::shared_ptr<const Media> out = internal::CompressedMedia(m, "new", "image/jpeg");
  EXPECT_EQ(out->inline_data(), "new");
  EXPECT_EQ(out->mime_type(), "image/jpeg");
  EXPECT_EQ(out->display_name(), "shot.png");
  EXPECT_EQ(out->duration_seconds(), 1.5f);
  EXPECT_EQ(m.inline_data(), "old");
}

}  // namespace
}  // namespace hov::media
