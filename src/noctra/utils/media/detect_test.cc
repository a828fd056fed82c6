#include "noctra/utils/media/detect.h"

#include <cstdint>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace hov::media {
namespace {

using namespace std::string_literals;  // NOLINT: byte fixtures with zero bytes

// ---- Small real files ----

const std::string kPNG = "\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR\x00\x00\x00\x01\x00\x00\x00\x01"s;
const std::string kJPEG = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01"s;
const std::string kGIF = "GIF89a\x01\x00\x01\x00\x80\x00\x00"s;
const std::string kOgg = "OggS\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00"s;
const std::string kUnknown = "\x01\x02\x03\x04 not a known format"s;

std::string BE32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
std::string Box(const std::string& type, const std::string& body) {
  return BE32(static_cast<uint32_t>(8 + body.size())) + type + body;
}
std::string Box64(const std::string& type, const std::string& body) {
  const uint64_t size = 16 + body.size();
  return BE32(1) + type + BE32(static_cast<uint32_t>(size >> 32)) +
         BE32(static_cast<uint32_t>(size)) + body;
}
const std::string kFtypMP4 = Box("ftyp", "mp42" + BE32(0) + "isommp42");
const std::string kFtypQT = Box("ftyp", "qt  " + BE32(0) + "qt  ");
const std::string kMoov = Box("moov", Box("mvhd", std::string(100, '\0')));

// EBML fixtures: id, one-byte size, data.
std::string El(const std::string& id, const std::string& data) {
  return id + static_cast<char>(0x80 | data.size()) + data;
}
const std::string kEBMLID = "\x1A\x45\xDF\xA3";
const std::string kSegmentID = "\x18\x53\x80\x67";
const std::string kClusterID = "\x1F\x43\xB6\x75";
std::string EBMLHeader(const std::string& doc_type) {
  return El(kEBMLID, El("\x42\x86", "\x81") + El("\x42\x82", doc_type));
}
const std::string kSimpleBlock = El("\xA3", "\x81\x00\x00\x80" "frame"s);
const std::string kWebM =
    EBMLHeader("webm") + El(kSegmentID, El(kClusterID, El("\xE7", "\x80") + kSimpleBlock));

TEST(DetectMimeType, ContentThenName) {
  struct Case {
    const char* path;
    std::string data;
    const char* want;
  };
  const Case cases[] = {
      // TIFF signatures win over everything, whatever the name.
      {"photo.png", "MM\x00*\x00\x00\x00\x08"s, "image/tiff"},
      {"", "II*\x00\x08\x00\x00\x00"s, "image/tiff"},
      {"notes.txt", kPNG, "image/png"},
      {"", kJPEG, "image/jpeg"},
      {"", kGIF, "image/gif"},
      {"", "BM\x3A\x00\x00\x00"s, "image/bmp"},
      {"", "RIFF\x24\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"", "\x00\x00\x01\x00\x01\x00"s, "image/x-icon"},
      {"", "%PDF-1.7\n"s, "application/pdf"},
      {"", "PK\x03\x04\x14\x00"s, "application/zip"},
      {"", "\x1F\x8B\x08\x00"s, "application/x-gzip"},
      {"", "ID3\x04\x00"s, "audio/mpeg"},
      // Sniffed WAV is normalised.
      {"", "RIFF\x24\x00\x00\x00WAVEfmt "s, "audio/wav"},
      // MP4 by the "ftyp" box's brands; QuickTime is not MP4 and falls to the name.
      {"", kFtypMP4 + kMoov, "video/mp4"},
      {"", Box("ftyp", "isom" + BE32(0) + "isomavc1mp41"), "video/mp4"},
      // A brand after the end of the declared box does not count.
      {"", BE32(8) + "ftyp" + "mp42" + BE32(0), "application/octet-stream"},
      {"clip.mov", kFtypQT + kMoov, "video/quicktime"},
      // Any EBML stream sniffs as WebM, whatever its document type.
      {"", kWebM, "video/webm"},
      {"", EBMLHeader("matroska"), "video/webm"},
      // Ogg is split by extension; a dot in a directory is no extension.
      {"song.OPUS", kOgg, "audio/ogg"},
      {"a/b.Ogg", kOgg, "audio/ogg"},
      {"movie.ogv", kOgg, "video/ogg"},
      {"stream", kOgg, "application/ogg"},
      {"dir.ogg/stream", kOgg, "application/ogg"},
      // Unrecognised content takes the name's type, except text types.
      {"scan.TIF", kUnknown, "image/tiff"},
      {"scan.tiff", kUnknown, "image/tiff"},
      {"sound.wav", kUnknown, "audio/wav"},
      {"picture.png", kUnknown, "image/png"},
      {"readme.txt", kUnknown, "application/octet-stream"},
      {"page.html", kUnknown, "application/octet-stream"},
      {"blob", kUnknown, "application/octet-stream"},
      {"x.tif/blob", kUnknown, "application/octet-stream"},
      // Markup after leading whitespace, case-insensitive, with a tag-terminating byte.
      {"", " \t\r\n<HtMl lang=en>", "text/html; charset=utf-8"},
      {"", "<!doctype html>", "text/html; charset=utf-8"},
      {"", "<p>hi</p>", "text/html; charset=utf-8"},
      {"", "<htmlx>", "text/plain; charset=utf-8"},
      {"", "\n<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      // Text: byte order marks, plain text, and only the first 512 bytes decide.
      {"", "\xFE\xFF\x00h"s, "text/plain; charset=utf-16be"},
      {"", "\xFF\xFEh\x00"s, "text/plain; charset=utf-16le"},
      {"", "\xEF\xBB\xBFhello", "text/plain; charset=utf-8"},
      {"main.go", "package main\n", "text/plain; charset=utf-8"},
      {"", "", "text/plain; charset=utf-8"},
      {"", std::string(600, 'a').replace(550, 1, "\x01"), "text/plain; charset=utf-8"},
      {"", std::string(100, 'a').replace(50, 1, "\x01"), "application/octet-stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "path=" << c.path
                                    << " data=" << testing::PrintToString(c.data.substr(0, 24)));
    EXPECT_EQ(DetectMimeType(c.path, c.data), c.want);
  }
}

TEST(ShouldTreatAsBinary, Cases) {
  EXPECT_TRUE(ShouldTreatAsBinary("plain text", "application/pdf"));
  EXPECT_TRUE(ShouldTreatAsBinary("text\x00with zero"s, "text/plain"));
  EXPECT_TRUE(ShouldTreatAsBinary("bad \xC3\x28 utf-8", "text/plain"));
  EXPECT_FALSE(ShouldTreatAsBinary("héllo, wörld ✓", "text/plain"));
  EXPECT_FALSE(ShouldTreatAsBinary("", "application/octet-stream"));
}

TEST(ValidateBinaryMedia, Images) {
  struct Case {
    const char* mime;
    std::string data;
    const char* want_err;  // nullptr: valid
  };
  const Case cases[] = {
      {"image/png", kPNG, nullptr},
      {"image/jpeg", kJPEG, nullptr},
      {"image/tiff", "MM\x00*\x00\x00\x00\x08"s, nullptr},
      {"image/png", std::string(16, 'x') + kPNG,
       "invalid image/png: header found at byte offset 16 after leading non-image bytes"},
      {"image/png", kJPEG, "image header format \"image/jpeg\" does not match image/png"},
      {"image/gif", kUnknown, "invalid or corrupt image/gif: missing image/gif header"},
      {"image/webp", "", "invalid or corrupt image/webp: missing image/webp header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mime);
    Error err = ValidateBinaryMedia(c.mime, c.data);
    if (c.want_err == nullptr) {
      EXPECT_FALSE(err) << err.Message();
    } else {
      ASSERT_TRUE(err);
      EXPECT_EQ(err.Message(), c.want_err);
    }
  }
}

TEST(ValidateBinaryMedia, ISOBMFF) {
  const std::string kIncomplete =
      "incomplete MP4/MOV container: missing finalized 'moov' atom (file may be truncated or "
      "unfinalized)";
  struct Case {
    const char* name;
    std::string data;
    std::string want_err;  // empty: valid
  };
  const std::string mdat = Box("mdat", std::string(20, 'm'));
  const Case cases[] = {
      {"moov at the end", kFtypMP4 + mdat + kMoov, ""},
      {"moov before media", kFtypQT + kMoov + mdat, ""},
      {"64-bit sizes are honoured", kFtypMP4 + Box64("mdat", std::string(40, 'm')) + kMoov, ""},
      {"empty", "", kIncomplete},
      {"no moov", kFtypMP4 + mdat, kIncomplete},
      {"moov of size zero runs to the end", kFtypMP4 + BE32(0) + "moov" + std::string(30, 'x'),
       kIncomplete},
      {"moov with only its header", kFtypMP4 + Box("moov", ""), kIncomplete},
      {"last box declares more than remains",
       kFtypMP4 + kMoov + BE32(100) + "mdat" + std::string(12, 'm'),
       "truncated box \"mdat\" at offset " + std::to_string(kFtypMP4.size() + kMoov.size()) +
           " (declares 100 bytes, 20 remaining)"},
      {"trailing bytes shorter than a header", kFtypMP4 + kMoov + "abc",
       "truncated ISO BMFF box header at offset " +
           std::to_string(kFtypMP4.size() + kMoov.size())},
      {"64-bit header cut short", kFtypMP4 + BE32(1) + "mdat" + "\x00\x00"s,
       "truncated 64-bit box header for \"mdat\" at offset " + std::to_string(kFtypMP4.size())},
      {"size below the header", kFtypMP4 + BE32(4) + "free",
       "invalid box size 4 for \"free\" at offset " + std::to_string(kFtypMP4.size())},
      {"64-bit size below its header", BE32(1) + "mdat" + BE32(0) + BE32(12),
       "invalid box size 12 for \"mdat\" at offset 0"},
      // A 64-bit size near 2^64 must not wrap the offset around.
      {"huge 64-bit size", BE32(1) + "mdat" + "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xF0"s + kMoov,
       "truncated box \"mdat\" at offset 0 (declares 18446744073709551600 bytes, " +
           std::to_string(16 + kMoov.size()) + " remaining)"},
  };
  for (const char* mime : {"video/mp4", "video/quicktime", "audio/x-m4a"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << mime << ": " << c.name);
      Error err = ValidateBinaryMedia(mime, c.data);
      if (c.want_err.empty()) {
        EXPECT_FALSE(err) << err.Message();
      } else {
        ASSERT_TRUE(err);
        EXPECT_EQ(err.Message(), c.want_err);
      }
    }
  }
}

TEST(ValidateBinaryMedia, WebM) {
  EXPECT_FALSE(ValidateBinaryMedia("video/webm", kWebM));
  EXPECT_FALSE(ValidateBinaryMedia("audio/webm", kWebM));

  // A recording that stops before its first block: a header and tracks, an empty cluster.
  const std::string no_blocks =
      EBMLHeader("webm") + El(kSegmentID, El("\x16\x54\xAE\x6B", "") + El(kClusterID, ""));
  Error err = ValidateBinaryMedia("video/webm", no_blocks);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "incomplete WebM container: missing media blocks");

  // Every prefix that ends before the block is complete is incomplete or truncated, never valid.
  for (size_t n = 0; n < kWebM.size(); ++n) {
    Error e = ValidateBinaryMedia("video/webm", std::string_view(kWebM).substr(0, n));
    ASSERT_TRUE(e) << "prefix of " << n << " bytes accepted";
    EXPECT_THAT(e.Message(), testing::AnyOf(testing::StartsWith("invalid or truncated WebM"),
                                            testing::StartsWith("incomplete WebM")));
  }
}

TEST(ValidateBinaryMedia, OtherTypesAreAccepted) {
  EXPECT_FALSE(ValidateBinaryMedia("text/plain", kUnknown));
  EXPECT_FALSE(ValidateBinaryMedia("application/pdf", ""));
  EXPECT_FALSE(ValidateBinaryMedia("image/svg+xml", kUnknown));
}

}  // namespace
}  // namespace hov::media
