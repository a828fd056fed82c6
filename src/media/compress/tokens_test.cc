#include "media/compress/tokens.h"

#include <cmath>
#include <limits>
#include <string>

#include "gtest/gtest.h"
#include "media/image/image.h"
#include "testing/media/test_images.h"

namespace hov::media {
namespace {

Media Item(std::string mime, std::string bytes = "", float seconds = 0) {
  Media m;
  m.set_mime_type(std::move(mime));
  if (!bytes.empty()) m.set_inline_data(std::move(bytes));
  m.set_duration_seconds(seconds);
  return m;
}

std::string PNG(int w, int h) { return *image::EncodePNG(image::Image(w, h)); }

TEST(GetMediaTokenCount, CountsByKind) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    Media media;
    uint32_t per_image;
    int64_t per_second;
    uint32_t want;
  };
  const Case cases[] = {
      {"1920x1080 by size", Item("image/png", PNG(1920, 1080)), 0, 0, 2764},
      {"small image costs the minimum", Item("image/png", PNG(100, 100)), 0, 0, 1122},
      {"fixed cost per image", Item("image/jpeg"), 258, 0, 258},
      {"mime case ignored", Item("IMAGE/PNG", PNG(1920, 1080)), 0, 0, 2764},
      {"audio rounds up", Item("audio/wav", "", 10.2f), 0, 300, 3060},
      {"video without duration", Item("video/mp4"), 0, 300, 0},
      {"rate below one", Item("video/mp4", "", 5), 0, 0, 0},
      {"infinite duration", Item("audio/ogg", "", inf), 0, 300, 0},
      {"saturates", Item("video/webm", "", 1e6f), 0, int64_t{1} << 40, 4294967295u},
      {"pdf", Item("application/pdf", "%PDF-1.7"), 258, 300, 0},
      {"text", Item("text/plain", "hello"), 258, 300, 0},
  };
  for (const Case& c : cases) {
    Result<uint32_t> got = GetMediaTokenCount(&c.media, c.per_image, c.per_second);
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.name;
  }
  Result<uint32_t> none = GetMediaTokenCount(nullptr, 0, 0);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, 0u);
}

TEST(GetMediaTokenCount, ImageErrors) {
  Media blob;
  blob.set_mime_type("image/png");
  blob.mutable_blobref()->set_blob_id("x");
  Result<uint32_t> got = GetMediaTokenCount(&blob, 0, 0);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Message(), "media has no inline data");

  Media junk = Item("image/png", "not a png");
  got = GetMediaTokenCount(&junk, 0, 0);
  ASSERT_FALSE(got.ok());
  Result<image::Config> cause = image::DecodeConfig("not a png");
  EXPECT_EQ(got.error().Message(),
            "error getting image dimensions: " + cause.error().Message());
  EXPECT_TRUE(Unwrap(got.error())) << "the header error stays the cause";
}

TEST(DeterministicMediaDisplayName, HashesNumberNamesAndBytes) {
  // printf '7:alpha:beta:\x00\x01xyz' | sha256sum
  EXPECT_EQ(DeterministicMediaDisplayName(7, "alpha", "beta", std::string("\0\1xyz", 5)),
            "b2a7006c33b8c3da8b2a7c2bee1b2a05");
  EXPECT_NE(DeterministicMediaDisplayName(8, "alpha", "beta", ""),
            DeterministicMediaDisplayName(7, "alpha", "beta", ""));
  EXPECT_EQ(DeterministicMediaDisplayName(-1, "", "", "").size(), 32u);
}

}  // namespace
}  // namespace hov::media
