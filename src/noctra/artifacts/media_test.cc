#include "noctra/artifacts/media.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "fs/errors.h"
#include "gtest/gtest.h"
#include "media/image/image.h"
#include "testing/media/test_images.h"
#include "noctra/artifacts/paths.h"
#include "testing/noctra/artifacts.h"
#include "re2/re2.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"

namespace hov::artifacts {
namespace {

namespace stdfs = std::filesystem;

// A plain grey opaque PNG of the given size.
std::string MakePNG(int width, int height) {
  return image::EncodePNG(testutil::Grey(width, height)).value();
}

Media Inline(std::string mime, std::string bytes, std::string display_name = "") {
  Media m;
  m.set_mime_type(std::move(mime));
  m.set_inline_data(std::move(bytes));
  m.set_display_name(std::move(display_name));
  return m;
}

TEST(MediaExtension, ExactTypesOnly) {
  const struct {
    std::string mime;
    std::string want;
  } cases[] = {
      {"audio/x-wav", ".wav"},
      {"video/audio/wav", ".wav"},
      {"image/jpeg", ".jpg"},
      {"image/jpg", ".jpg"},
      {"audio/webm", ".weba"},
      {"application/"
       "vnd.openxmlformats-officedocument.presentationml.presentation",
       ".pptx"},
      {"Image/PNG", ""},
      {"text/plain; charset=utf-8", ""},
      {"application/octet-stream", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetMediaExtension(c.mime), c.want) << c.mime;
}

class MediaFilesTest : public testutil::LocalAppDataTest {
 protected:
  const Context ctx_ = Context::Background();
};

TEST_F(MediaFilesTest, LargeImageIsCompressedAndKeepsItsBytes) {
  Media m = Inline("image/png", MakePNG(3000, 1000));
  Media* list[] = {&m};
  SaveMediaAsUserMediaArtifacts(ctx_, fs_, "c1", list);

  ASSERT_FALSE(m.uri().empty());
  const std::string dir = AppPath("brain/c1/.user_uploaded/");
  ASSERT_TRUE(m.uri().starts_with(dir)) << m.uri();
  const std::string name = m.uri().substr(dir.size());
  EXPECT_TRUE(RE2::FullMatch(name, R"(uploaded_media_\d{13}(\.\w+))")) << name;
  EXPECT_TRUE(name.ends_with(std::string(GetMediaExtension(m.mime_type())))) << m.mime_type();
  // The message now carries the smaller image, and it is exactly what was
  // written.
  EXPECT_FALSE(m.inline_data().empty());
  EXPECT_EQ(Get("brain/c1/.user_uploaded/" + name), m.inline_data());
  if (m.mime_type() == "image/png") {
    Result<image::Config> size = image::DecodeConfig(m.inline_data());
    ASSERT_TRUE(size.ok()) << size.error().Message();
    EXPECT_LE(size->width, 2000);
    EXPECT_LE(size->height, 2000);
  } else {
    EXPECT_EQ(m.mime_type(), "image/jpeg");
  }
}

TEST_F(MediaFilesTest, SeveralMediaShareOneTimeAndNameTheirExtensions) {
  Media pdf = Inline("application/pdf", "%PDF-1.4 body");
  Media report = Inline("application/octet-stream", "r", "report.TXT");
  Media archive = Inline("application/octet-stream", "a", "archive.tar.gz");
  Media readme = Inline("application/octet-stream", "m", "README");
  Media dotted_dir = Inline("application/octet-stream", "d", "v1.2/notes");
  Media long_ext = Inline("application/octet-stream", "l", "x.abcdefghijklmnopq");
  Media odd_ext = Inline("application/octet-stream", "o", "x.t-t");
  Media* list[] = {&pdf, nullptr, &report, &archive, &readme, &dotted_dir, &long_ext, &odd_ext};
  SaveMediaAsUserMediaArtifacts(ctx_, fs_, "c1", list);

  std::string ms;
  ASSERT_TRUE(RE2::PartialMatch(pdf.uri(), R"(/uploaded_media_0_(\d+)\.pdf$)", &ms)) << pdf.uri();
  const std::string dir = AppPath("brain/c1/.user_uploaded/");
  const std::pair<const Media*, std::string> want[] = {
      {&pdf, "uploaded_media_0_" + ms + ".pdf"},    {&report, "uploaded_media_2_" + ms + ".txt"},
      {&archive, "uploaded_media_3_" + ms + ".gz"}, {&readme, "uploaded_media_4_" + ms},
      {&dotted_dir, "uploaded_media_5_" + ms},      {&long_ext, "uploaded_media_6_" + ms},
      {&odd_ext, "uploaded_media_7_" + ms},
  };
  for (const auto& [m, name] : want) {
    EXPECT_EQ(m->uri(), dir + name);
    EXPECT_TRUE(stdfs::is_regular_file(dir + name)) << name;
    // Not images: the file holds the bytes, the message keeps an empty inline
    // payload.
    EXPECT_EQ(m->payload_case(), Media::kInlineData);
    EXPECT_EQ(m->inline_data(), "");
  }
  EXPECT_EQ(pdf.mime_type(), "application/pdf");
  EXPECT_EQ(Get("brain/c1/.user_uploaded/uploaded_media_0_" + ms + ".pdf"), "%PDF-1.4 body");
}

TEST_F(MediaFilesTest, UserMediaThatCannotBeSavedKeepsItsBytes) {
  Put("brain/c1/.user_uploaded", "a file where the directory should be");
  Media pdf = Inline("application/pdf", "%PDF");
  pdf.set_uri("stale");
  Media blob;
  blob.set_mime_type("application/pdf");
  blob.mutable_blobref()->set_blob_id("b1");
  Media* list[] = {&pdf, &blob};
  SaveMediaAsUserMediaArtifacts(ctx_, fs_, "c1", list);
  EXPECT_EQ(pdf.uri(), "");
  EXPECT_EQ(pdf.inline_data(), "%PDF");
  EXPECT_EQ(blob.uri(), "");
  EXPECT_EQ(blob.blobref().blob_id(), "b1");
}

TEST_F(MediaFilesTest, TempStorageLocations) {
  const Media png = Inline("image/png", MakePNG(4, 4));
  Result<std::string> shared = SaveMediaToTempStorage(ctx_, fs_, &png, "", "");
  ASSERT_TRUE(shared.ok()) << shared.error().Message();
  EXPECT_TRUE(RE2::FullMatch(*shared, RE2::QuoteMeta(AppPath("brain/tempmediaStorage/")) +
                                          R"(media_\d{13}_[0-9a-f]{8}\.png)"))
      << *shared;
  EXPECT_EQ(Get(shared->substr(app_.size() + 1)), png.inline_data());

  // A given name is used as it is, with no extension added.
  Result<std::string> named = SaveMediaToTempStorage(ctx_, fs_, &png, "c1", "shot");
  ASSERT_TRUE(named.ok()) << named.error().Message();
  EXPECT_EQ(*named, AppPath("brain/c1/.tempmediaStorage/shot"));

  // Other file systems answer with the file's URI.
  auto memfs = testutil::AppMemFS::Make();
  Result<std::string> uri = SaveMediaToTempStorage(ctx_, memfs, &png, "c1", "shot.png");
  ASSERT_TRUE(uri.ok()) << uri.error().Message();
  EXPECT_EQ(*uri, "mem:///app/brain/c1/.tempmediaStorage/shot.png");
  EXPECT_EQ(memfs->Files().at("app/brain/c1/.tempmediaStorage/shot.png").first, png.inline_data());
}

TEST_F(MediaFilesTest, TempStorageErrors) {
  Media blob;
  blob.mutable_blobref()->set_blob_id("b");
  const Media ok = Inline("text/plain", "hi");
  const Media empty = Inline("text/plain", "");
  const struct {
    std::string name;
    const Media* media;
    std::string id;
    std::string file;
    std::string want_prefix;
  } cases[] = {
      {"absent", nullptr, "c1", "", "media is required"},
      {"not inline", &blob, "c1", "", "media must have inline_data populated"},
      {"no bytes", &empty, "c1", "", "media must have inline_data populated"},
      {"bad id", &ok, "../c1", "", "failed to get temp media storage path: conversation id"},
      {"name climbs out", &ok, "c1", "../../evil", "file name \"../../evil\""},
      {"name with slash", &ok, "c1", "a/b", "file name \"a/b\""},
  };
  for (const auto& c : cases) {
    Result<std::string> r = SaveMediaToTempStorage(ctx_, fs_, c.media, c.id, c.file);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_TRUE(r.error().Message().starts_with(c.want_prefix))
        << c.name << ": " << r.error().Message();
  }
  EXPECT_FALSE(stdfs::exists(AppPath("brain")));
  EXPECT_FALSE(stdfs::exists(AppPath("evil")));
}

TEST_F(MediaFilesTest, TranscriptMediaIsWrittenOnce) {
  const Media png = Inline("image/png", "0123456789");
  const std::string rel = "brain/c1/.system_generated/logs/media/step_3_media_1.png";
  const std::string uri = SaveTranscriptMedia(ctx_, fs_, "c1", 3, 1, png);
  EXPECT_EQ(uri, "file://" + AppPath(rel));
  EXPECT_EQ(Get(rel), "0123456789");

  // Same size: left alone (the content is taken to be the same medium).
  Put(rel, "abcdefghij");
  EXPECT_EQ(SaveTranscriptMedia(ctx_, fs_, "c1", 3, 1, png), uri);
  EXPECT_EQ(Get(rel), "abcdefghij");
  // Another size: a partial or different file, written again.
  Put(rel, "short");
  EXPECT_EQ(SaveTranscriptMedia(ctx_, fs_, "c1", 3, 1, png), uri);
  EXPECT_EQ(Get(rel), "0123456789");

  // Unknown types get no extension.
  EXPECT_TRUE(SaveTranscriptMedia(ctx_, fs_, "c1", 4, 0, Inline("x/y", "b", "a.png"))
                  .ends_with("/step_4_media_0"));
}

TEST_F(MediaFilesTest, TranscriptMediaFailsQuietly) {
  Media blob;
  blob.mutable_blobref()->set_blob_id("b");
  EXPECT_EQ(SaveTranscriptMedia(ctx_, fs_, "c1", 1, 0, Inline("image/png", "")), "");
  EXPECT_EQ(SaveTranscriptMedia(ctx_, fs_, "c1", 1, 0, blob), "");
  EXPECT_EQ(SaveTranscriptMedia(ctx_, nullptr, "c1", 1, 0, Inline("image/png", "x")), "");
  EXPECT_EQ(SaveTranscriptMedia(ctx_, fs_, "..", 1, 0, Inline("image/png", "x")), "");
  Put("brain/c2/.system_generated/logs/media", "not a directory");
  EXPECT_EQ(SaveTranscriptMedia(ctx_, fs_, "c2", 1, 0, Inline("image/png", "x")), "");
  EXPECT_FALSE(stdfs::exists(AppPath("brain/c1")));
}

TEST_F(MediaFilesTest, CleanupRemovesOnlyThatConversation) {
  Put("brain/c1/.tempmediaStorage/a.png", "a");
  Put("brain/c1/plan.md", "keep");
  Put("browser_recordings/c1/rec.webm", "r");
  Put("browser_recordings/c2/rec.webm", "r");
  EXPECT_FALSE(CleanupTempMediaForSorvane(ctx_, fs_, "c1"));
  EXPECT_FALSE(stdfs::exists(AppPath("brain/c1/.tempmediaStorage")));
  EXPECT_FALSE(stdfs::exists(AppPath("browser_recordings/c1")));
  EXPECT_TRUE(stdfs::exists(AppPath("brain/c1/plan.md")));
  EXPECT_TRUE(stdfs::exists(AppPath("browser_recordings/c2/rec.webm")));
  // Nothing left to remove.
  EXPECT_FALSE(CleanupTempMediaForSorvane(ctx_, fs_, "c1"));
  EXPECT_FALSE(CleanupTempMediaForSorvane(ctx_, fs_, "never-made"));
  // An empty id must not reach browser_recordings itself.
  Error err = CleanupTempMediaForSorvane(ctx_, fs_, "");
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Message().starts_with("failed to get temp media storage path")) << err.Message();
  EXPECT_TRUE(stdfs::exists(AppPath("browser_recordings/c2/rec.webm")));
}

TEST(MediaFilesErrors, CleanupFailsWhenLocationsCannotBeResolved) {
  auto memfs = std::make_shared<testutil::MemFS>();
  Error err = CleanupTempMediaForSorvane(Context::Background(), memfs, "c1");
  ASSERT_TRUE(err);
  EXPECT_TRUE(Is(err, fs::ErrNotImplemented));
  EXPECT_TRUE(err.Message().starts_with("failed to get temp media storage path: "))
      << err.Message();
}

}  // namespace
}  // namespace hov::artifacts
