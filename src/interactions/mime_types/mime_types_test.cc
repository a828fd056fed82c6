#include "interactions/mime_types/mime_types.h"

#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "learning/darev/api/interactions/proto/content.pb.h"
#include "learning/darev/api/parsing/darev_json_annotations.pb.h"

namespace hov::mime_types {
namespace {

TEST(MimeTypesTest, Classification) {
  struct Case {
    const char* mime;
    bool wildcard, image, audio, video;
  };
  const Case cases[] = {
      {"Image/PNG; name=a", false, true, false, false},
      {"image/avif", false, true, false, false},
      {"image/", false, true, false, false},
      {"image/*", true, false, false, false},
      {"  */*  ", true, false, false, false},
      {"*; q=1", true, false, false, false},
      {"image/*x", false, true, false, false},
      {"", false, false, false, false},
      {"video/audio/s16le", false, false, true, true},
      {"video/jpeg2000", false, true, false, true},
      {"video/videoframe/jpeg2000", false, true, false, true},
      {"AUDIO/X-WAV", false, false, true, false},
      {"video/quicktime", false, false, false, true},
      {"application/pdf", false, false, false, false},
      {"\u00a0image/png\u3000", false, true, false, false},  // Unicode white space trimmed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mime);
    EXPECT_EQ(IsWildcardMimeType(c.mime), c.wildcard);
    EXPECT_EQ(IsImageMimeType(c.mime), c.image);
    EXPECT_EQ(IsAudioMimeType(c.mime), c.audio);
    EXPECT_EQ(IsVideoMimeType(c.mime), c.video);
  }
}

TEST(MimeTypesTest, TableLookupIgnoresAliasesAndKeepsParameters) {
  EXPECT_EQ(ValueFromImageMimeType(" IMAGE/JPEG "), 2);
  EXPECT_EQ(ValueFromImageMimeType("image/jpg"), std::nullopt);  // alias: not in the table
  EXPECT_EQ(ValueFromAudioMimeType("audio/l16; rate=16000"), std::nullopt);
  EXPECT_EQ(ValueFromDocumentMimeType("application/x-pdf"), std::nullopt);
  EXPECT_EQ(ValueFromVideoMimeType("video/jpeg2000"), 11);
  EXPECT_EQ(ValueFromImageMimeType("video/jpeg2000"), 11);
}

TEST(MimeTypesTest, ApplyUsesAliasesAndKeepsConcreteValues) {
  darev::AudioContent audio;
  ApplyAudioMimeType(&audio, "audio/x-m4a");
  EXPECT_EQ(audio.mime_type_string(), "audio/x-m4a");
  EXPECT_EQ(audio.mime_type(), darev::AudioContent::TYPE_M4A);

  darev::AudioContent pcm;
  ApplyAudioMimeType(&pcm, "Audio/PCM; rate=8000");
  EXPECT_EQ(pcm.mime_type_string(), "Audio/PCM; rate=8000");  // stored as passed
  EXPECT_EQ(pcm.mime_type(), darev::AudioContent::TYPE_L16);

  darev::ImageContent avif;
  ApplyImageMimeType(&avif, "image/avif");
  EXPECT_EQ(avif.mime_type_string(), "image/avif");
  EXPECT_FALSE(avif.has_mime_type());

  darev::ImageContent png;
  png.set_mime_type_string("image/png");
  png.set_mime_type(darev::ImageContent::TYPE_PNG);
  ApplyImageMimeType(&png, "image/gif");
  EXPECT_EQ(png.mime_type_string(), "image/png");
  EXPECT_EQ(png.mime_type(), darev::ImageContent::TYPE_PNG);

  darev::ImageContent wildcard;
  wildcard.set_mime_type_string("image/*");
  ApplyImageMimeType(&wildcard, "image/jpg");
  EXPECT_EQ(wildcard.mime_type_string(), "image/jpg");
  EXPECT_EQ(wildcard.mime_type(), darev::ImageContent::TYPE_JPEG);

  darev::DocumentContent pdf;
  ApplyDocumentMimeType(&pdf, "application/pdf; x=1");
  EXPECT_EQ(pdf.mime_type_string(), "application/pdf; x=1");
  EXPECT_EQ(pdf.mime_type(), darev::DocumentContent::TYPE_PDF);

  darev::VideoContent video;
  ApplyVideoMimeType(&video, "");
  EXPECT_FALSE(video.has_mime_type_string());
  ApplyVideoMimeType(nullptr, "video/mp4");  // no crash, nothing to fill
}

TEST(MimeTypesTest, Resolve) {
  auto l16 = [](int rate, int channels) {
    darev::AudioContent a;
    a.set_mime_type(darev::AudioContent::TYPE_L16);
    a.set_sample_rate(rate);
    a.set_channels(channels);
    return ResolveAudioMimeType(&a);
  };
  EXPECT_EQ(l16(16000, 1), "audio/l16; rate=16000; channels=1");
  EXPECT_EQ(l16(0, 2), "audio/l16; channels=2");
  EXPECT_EQ(l16(8000, 0), "audio/l16; rate=8000");
  EXPECT_EQ(l16(0, 0), "audio/l16");

  darev::AudioContent s16;
  s16.set_mime_type(darev::AudioContent::TYPE_S16LE);
  s16.set_sample_rate(16000);
  EXPECT_EQ(ResolveAudioMimeType(&s16), "audio/s16le");

  darev::AudioContent wild;
  wild.set_mime_type_string("audio/*");
  wild.set_mime_type(darev::AudioContent::TYPE_MP3);
  EXPECT_EQ(ResolveAudioMimeType(&wild), "audio/mp3");

  darev::AudioContent padded;
  padded.set_mime_type_string("  audio/WAV  ");
  EXPECT_EQ(ResolveAudioMimeType(&padded), "audio/WAV");

  darev::ImageContent unlisted;
  unlisted.set_mime_type_string("*/*");
  unlisted.set_mime_type(static_cast<darev::ImageContent::MimeType>(6));
  EXPECT_EQ(ResolveImageMimeType(&unlisted), "");
  EXPECT_EQ(ResolveImageMimeType(nullptr), "");

  darev::DocumentContent doc;
  doc.set_mime_type(darev::DocumentContent::TYPE_CSV);
  EXPECT_EQ(ResolveDocumentMimeType(&doc), "text/csv");
  darev::VideoContent video;
  video.set_mime_type(darev::VideoContent::TYPE_JPEG2000);
  EXPECT_EQ(ResolveVideoMimeType(&video), "video/jpeg2000");
}

// The tables must agree with the enum_value_name annotations of the content schema.
TEST(MimeTypesTest, TablesMatchSchemaAnnotations) {
  for (int v = 1; v <= 15; ++v) {
    darev::ImageContent image;
    image.set_mime_type(static_cast<darev::ImageContent::MimeType>(v));
    darev::AudioContent audio;
    audio.set_mime_type(static_cast<darev::AudioContent::MimeType>(v));
    darev::DocumentContent doc;
    doc.set_mime_type(static_cast<darev::DocumentContent::MimeType>(v));
    darev::VideoContent video;
    video.set_mime_type(static_cast<darev::VideoContent::MimeType>(v));
    const struct {
      const google::protobuf::EnumDescriptor* e;
      std::string got;
    } kinds[] = {
        {darev::ImageContent::MimeType_descriptor(), ResolveImageMimeType(&image)},
        {darev::AudioContent::MimeType_descriptor(), ResolveAudioMimeType(&audio)},
        {darev::DocumentContent::MimeType_descriptor(), ResolveDocumentMimeType(&doc)},
        {darev::VideoContent::MimeType_descriptor(), ResolveVideoMimeType(&video)},
    };
    for (const auto& k : kinds) {
      SCOPED_TRACE(k.e->full_name() + " " + std::to_string(v));
      const google::protobuf::EnumValueDescriptor* value = k.e->FindValueByNumber(v);
      EXPECT_EQ(k.got, value == nullptr ? "" : value->options().GetExtension(
                                                   trelis::parsing::enum_value_name));
    }
  }
}

}  // namespace
}  // namespace hov::mime_types
