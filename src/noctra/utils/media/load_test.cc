#include "noctra/utils/media/load.h"

#include <algorithm>
#include <string>

#include "fs/local/local.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "noctra/utils/media/base64.h"
#include "testing/fixtures/temp_dir.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"

namespace hov::media {
namespace {

using namespace std::string_literals;  // NOLINT: byte fixtures
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kPNG = "\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR\x00\x00\x00\x01\x00\x00\x00\x01"s;

Media MakeMedia(std::string uri, std::string mime = "", std::string display_name = "") {
  Media m;
  m.set_uri(std::move(uri));
  m.set_mime_type(std::move(mime));
  m.set_display_name(std::move(display_name));
  return m;
}

TEST(MediaNotes, Texts) {
  struct Case {
    Media media;
    std::string unsupported;
    std::string dropped;
  };
  const Case cases[] = {
      {MakeMedia("file:///w/a.heic", "image/heic"),
       "[file \"file:///w/a.heic\" was omitted because its type \"image/heic\" is unsupported "
       "by the model; read it from that path if needed]",
       "[file \"file:///w/a.heic\" could not be loaded and was omitted]"},
      {MakeMedia("", "video/x-flv"),
       "[file was omitted because its type \"video/x-flv\" is unsupported by the model]",
       "[file could not be loaded and was omitted]"},
      {MakeMedia("/w/\"odd\".bin", "application/x-thing", "report.bin"),
       "[file \"/w/\\\"odd\\\".bin\" (uploaded as \"report.bin\") was omitted because its type "
       "\"application/x-thing\" is unsupported by the model; read it from that path if needed]",
       "[file \"/w/\\\"odd\\\".bin\" (uploaded as \"report.bin\") could not be loaded and was "
       "omitted]"},
      {MakeMedia("", "audio/x", "voice.x"),
       "[file (uploaded as \"voice.x\") was omitted because its type \"audio/x\" is unsupported "
       "by the model]",
       "[file (uploaded as \"voice.x\") could not be loaded and was omitted]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnsupportedMediaNote(c.media), c.unsupported);
    EXPECT_EQ(DroppedMediaNote(c.media), c.dropped);
  }
}

class MediaFilesTest : public ::testing::Test {
 protected:
  testutil::TempDir tmp_{"hov_media_test"};
  const std::string dir_ = tmp_.path();
  fs::FileSystemPtr fs_ = fs::local::NewFS();
  Context ctx_ = Context::Background();
};

TEST_F(MediaFilesTest, MediaData) {
  const std::string path = tmp_.Write("a.png", kPNG);

  Media inline_media;
  inline_media.set_inline_data("bytes");
  inline_media.set_uri(path);  // inline bytes win over the file
  Result<std::string> got = MediaData(ctx_, inline_media, nullptr);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, "bytes");

  Media blob;
  blob.mutable_blobref()->set_blob_id("b1");
  got = MediaData(ctx_, blob, nullptr);
  ASSERT_TRUE(got.ok()) << got.error().Message();
  EXPECT_EQ(*got, "");

  for (const std::string& uri : {path, "file://" + path}) {
    got = MediaData(ctx_, MakeMedia(uri), fs_);
    ASSERT_TRUE(got.ok()) << uri << ": " << got.error().Message();
    EXPECT_EQ(*got, kPNG);
  }

  got = MediaData(ctx_, Media(), fs_);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Message(), "media has no inline data, blobref, or uri");

  got = MediaData(ctx_, MakeMedia(path), nullptr);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Message(), "no filesystem available to read media uri " + path);

  got = MediaData(ctx_, MakeMedia("relative/a.png"), fs_);
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error().Message(),
              StartsWith("failed to build path for media uri relative/a.png: "));

  got = MediaData(ctx_, MakeMedia(dir_ + "/missing.png"), fs_);
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error().Message(), StartsWith("failed to read media uri " + dir_));
  EXPECT_TRUE(Is(got.error(), ErrNotExist));
}

TEST_F(MediaFilesTest, ResolveMediaLoadsLocalFilesOnly) {
  // A PNG mislabelled as JPEG is relabelled; a file labelled PDF keeps its label; a missing label
  // takes the detected one.
  struct Case {
    std::string file;
    std::string data;
    std::string mime;
    std::string want_mime;
  };
  const Case cases[] = {
      {"shot.jpg", kPNG, "image/jpeg", "image/png"},
      {"doc.pdf", kPNG, "application/pdf", "application/pdf"},
      {"unlabelled", kPNG, "", "image/png"},
      {"notes", "plain words", "", "text/plain; charset=utf-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = tmp_.Write(c.file, c.data);
    ResolvedMedia r = ResolveMedia(ctx_, MakeMedia("file://" + path, c.mime, "shown"), fs_);
    ASSERT_FALSE(r.err) << r.err.Message();
    ASSERT_NE(r.media, nullptr);
    EXPECT_EQ(r.media->inline_data(), c.data);
    EXPECT_EQ(r.media->mime_type(), c.want_mime);
    EXPECT_EQ(r.media->display_name(), "shown");
  }

  // An empty file leaves the item as it was.
  const std::string empty = tmp_.Write("empty.png", "");
  ResolvedMedia r = ResolveMedia(ctx_, MakeMedia(empty, "image/png"), fs_);
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.media->payload_case(), Media::PAYLOAD_NOT_SET);
}

TEST_F(MediaFilesTest, ResolveMediaLeavesWhatItCannotOrNeedNotLoad) {
  const std::string path = tmp_.Write("a.png", kPNG);

  Media blob = MakeMedia(path, "image/png");
  blob.mutable_blobref()->set_blob_id("b1");
  ResolvedMedia r = ResolveMedia(ctx_, blob, fs_);
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.media->payload_case(), Media::kInlineData);
  EXPECT_EQ(r.media->inline_data(), "");
  EXPECT_TRUE(blob.has_blobref());  // the input is not changed

  for (const Media& m : {MakeMedia("https://example.invalid/a.png", "image/png"),
                         MakeMedia("http://example.invalid/a.png", "image/png"),
                         MakeMedia("", "image/png")}) {
    r = ResolveMedia(ctx_, m, fs_);
    ASSERT_FALSE(r.err);
    EXPECT_EQ(r.media->SerializeAsString(), m.SerializeAsString()) << m.uri();
  }
  r = ResolveMedia(ctx_, MakeMedia(path), nullptr);
  ASSERT_FALSE(r.err);
  EXPECT_FALSE(r.media->has_inline_data());

  Media with_bytes = MakeMedia(path, "image/gif");
  with_bytes.set_inline_data("GIF89a");
  r = ResolveMedia(ctx_, with_bytes, fs_);
  EXPECT_EQ(r.media->inline_data(), "GIF89a");
}

TEST_F(MediaFilesTest, ResolveMediaFailures) {
  // A path that cannot be built: marked, with the unresolved copy.
  ResolvedMedia r = ResolveMedia(ctx_, MakeMedia("relative/a.png", "image/png"), fs_);
  ASSERT_TRUE(r.err);
  EXPECT_TRUE(Is(r.err, ErrFailedToResolveMediaPath));
  EXPECT_THAT(r.err.Message(), StartsWith("failed to build path for media uri relative/a.png: "));
  ASSERT_NE(r.media, nullptr);
  EXPECT_EQ(r.media->uri(), "relative/a.png");

  // A file that cannot be read: not marked, and no copy.
  r = ResolveMedia(ctx_, MakeMedia(dir_ + "/missing.png", "image/png"), fs_);
  ASSERT_TRUE(r.err);
  EXPECT_FALSE(Is(r.err, ErrFailedToResolveMediaPath));
  EXPECT_TRUE(Is(r.err, ErrNotExist));
  EXPECT_THAT(r.err.Message(), StartsWith("failed to fetch media from " + dir_));
  EXPECT_EQ(r.media, nullptr);
}

TEST(ConvertImageToMedia, FieldsAndErrors) {
  ImageData image;
  image.set_base64_data("iVBORw0KGgo=");
  image.set_mime_type("image/png");
  image.set_caption("a chart");
  image.set_uri("file:///w/chart.png");
  Result<Media> m = ConvertImageToMedia(&image);
  ASSERT_TRUE(m.ok()) << m.error().Message();
  EXPECT_EQ(m->inline_data(), "\x89PNG\r\n\x1A\n");
  EXPECT_EQ(m->mime_type(), "image/png");
  EXPECT_EQ(m->description(), "a chart");
  EXPECT_EQ(m->uri(), "file:///w/chart.png");

  m = ConvertImageToMedia(nullptr);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().Message(), "cannot convert nil image to media");

  image.set_base64_data("not base64!");
  m = ConvertImageToMedia(&image);
  ASSERT_FALSE(m.ok());
  EXPECT_THAT(m.error().Message(), StartsWith("failed to decode base64 image data: "));
}

TEST(ConvertImagesToMedia, KeepsSuccessesAndJoinsFailures) {
  ImageData good1, bad1, good2, bad2;
  good1.set_base64_data("aGk=");
  bad1.set_base64_data("aGk");
  good2.set_base64_data("aGVsbG8=");
  bad2.set_base64_data("@@@@");
  ConvertedMedia out = ConvertImagesToMedia(std::vector<const ImageData*>{&good1, &bad1, &good2,
                                                                          &bad2, nullptr});
  ASSERT_EQ(out.media.size(), 2u);
  EXPECT_EQ(out.media[0].inline_data(), "hi");
  EXPECT_EQ(out.media[1].inline_data(), "hello");
  ASSERT_TRUE(out.err);
  const std::string text = out.err.Message();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_THAT(out.err.Message(), HasSubstr("cannot convert nil image to media"));
}

TEST(DecodeStdBase64, StrictPadding) {
  struct Case {
    std::string in;
    bool ok;
    std::string out;
  };
  const Case cases[] = {
      {"", true, ""},
      {"aGk=", true, "hi"},
      {"aA==", true, "h"},
      {"aGVsbG8h", true, "hello!"},
      {"aGVs\r\nbG8h\n", true, "hello!"},  // line breaks are ignored
      {"/+8=", true, "\xFF\xEF"},
      {"aGk", false, ""},    // missing padding
      {"aG=k", false, ""},   // data after padding
      {"a===", false, ""},   // too much padding
      {"aA=", false, ""},    // half the padding
      {"aGk=aGk=", false, ""},
      {"aG-k", false, ""},   // URL alphabet
      {"aG k", false, ""},
  };
  for (const Case& c : cases) {
    Result<std::string> got = DecodeStdBase64(c.in);
    EXPECT_EQ(got.ok(), c.ok) << c.in;
    if (c.ok && got.ok()) {
      EXPECT_EQ(*got, c.out) << c.in;
    }
    if (!c.ok && !got.ok()) {
      EXPECT_THAT(got.error().Message(), StartsWith("illegal base64 data at input byte "));
    }
  }
}

}  // namespace
}  // namespace hov::media
