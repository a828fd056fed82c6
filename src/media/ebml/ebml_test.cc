#include "media/ebml/ebml.h"

#include <cstdint>
#include <string>
#include <vector>

#include "absl/random/random.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "media/ebml/webm.h"

namespace hov::ebml {
namespace {

using ::testing::HasSubstr;

// ---- A tiny writer for fixtures ----

std::string ID(uint32_t id) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (out.empty() && shift > 0 && (id >> shift) == 0) continue;
    out.push_back(static_cast<char>((id >> shift) & 0xFF));
  }
  return out;
}

// A size as an 8-byte vint (always valid, keeps fixtures simple) or a short one when it fits.
std::string Size(uint64_t size) {
  if (size < 0x7F) return std::string(1, static_cast<char>(0x80 | size));
  std::string out(1, '\x01');
  for (int shift = 48; shift >= 0; shift -= 8) out.push_back(static_cast<char>(size >> shift));
  return out;
}
const std::string kUnknown = "\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF";

std::string El(uint32_t id, const std::string& data) { return ID(id) + Size(data.size()) + data; }
std::string Unknown(uint32_t id, const std::string& data) { return ID(id) + kUnknown + data; }

std::string Header(const std::string& doc_type = "webm") {
  return El(kIDEBML, El(0x4286, "\x81") + El(kIDDocType, doc_type));
}
// A SimpleBlock: track 1, timecode 0, flags; the payload is opaque here.
std::string Block() { return El(kIDSimpleBlock, std::string("\x81\x00\x00\x80" "frame", 9)); }
std::string Tracks() { return El(kIDTracks, El(0xAE, El(0xD7, "\x81"))); }

TEST(ReadVint, Cases) {
  struct Case {
    std::string bytes;
    int max_length;
    uint64_t value;
    int length;
    bool all_ones;
    Error want_err;
  };
  const Case cases[] = {
      {"\x81", 8, 1, 1, false, nullptr},
      {"\x40\x02", 8, 2, 2, false, nullptr},
      {"\xFF", 8, 0x7F, 1, true, nullptr},
      {std::string("\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8), 8, 0xFFFFFFFFFFFFFF, 8, true, nullptr},
      {std::string("\x01\x00\x00\x00\x00\x00\x00\x05", 8), 8, 5, 8, false, nullptr},
      {std::string("\x00\x81", 2), 8, 0, 0, false, ErrInvalid},   // longer than 8 bytes
      {"\x10\x00\x00\x00\x00", 3, 0, 0, false, ErrInvalid},       // 4-byte id, max 3
      {"\x40", 8, 0, 0, false, ErrTruncated},                     // 2 bytes declared, 1 left
      {"", 8, 0, 0, false, ErrTruncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    Result<Vint> v = ReadVint(c.bytes, 0, c.max_length);
    if (c.want_err) {
      ASSERT_FALSE(v.ok());
      EXPECT_TRUE(Is(v.error(), c.want_err)) << v.error().Message();
      continue;
    }
    ASSERT_TRUE(v.ok()) << v.error().Message();
    EXPECT_EQ(v->value, c.value);
    EXPECT_EQ(v->length, c.length);
    EXPECT_EQ(v->all_ones, c.all_ones);
  }
}

TEST(ReadElement, HeaderAndLimits) {
  const std::string seg = El(kIDSegment, "abc");
  Result<Element> e = ReadElement(seg, 0, seg.size());
  ASSERT_TRUE(e.ok()) << e.error().Message();
  EXPECT_EQ(e->id, kIDSegment);
  EXPECT_EQ(e->size, 3u);
  EXPECT_EQ(e->data_offset, 5u);
  EXPECT_EQ(e->data_end(), seg.size());

  // The same element inside a parent that ends one byte early overruns it.
  Result<Element> over = ReadElement(seg, 0, seg.size() - 1);
  ASSERT_FALSE(over.ok());
  EXPECT_TRUE(Is(over.error(), ErrTruncated));
  EXPECT_THAT(over.error().Message(), HasSubstr("declares 3 bytes, 2 remaining"));

  Result<Element> unknown = ReadElement(Unknown(kIDCluster, ""), 0, 12);
  ASSERT_TRUE(unknown.ok());
  EXPECT_TRUE(unknown->unknown_size());

  // A size near 2^64 must not wrap around the bounds check.
  const std::string huge = ID(kIDCluster) + std::string("\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFE", 8);
  EXPECT_FALSE(ReadElement(huge, 0, huge.size()).ok());
}

TEST(ParseWebM, KnownSizes) {
  const std::string file =
      Header() + El(kIDSegment, Tracks() + El(kIDCluster, El(0xE7, "\x80") + Block() + Block()) +
                                    El(kIDCluster, El(kIDBlockGroup, Block())));
  Result<WebMFile> f = ParseWebM(file);
  ASSERT_TRUE(f.ok()) << f.error().Message();
  EXPECT_EQ(f->doc_type, "webm");
  ASSERT_EQ(f->clusters.size(), 2u);
  EXPECT_EQ(f->clusters[0].simple_blocks, 2u);
  EXPECT_EQ(f->clusters[1].simple_blocks, 0u);  // blocks inside a BlockGroup are not counted
  EXPECT_EQ(f->clusters[1].block_groups, 1u);
}

TEST(ParseWebM, ListsOnlyABoundedNumberOfClustersWithBlocks) {
  // Many empty Clusters (five bytes each) around a few that hold blocks: the empty ones are only
  // counted, and the listed ones stop at the bound, so memory does not grow with the input.
  const std::string empty = El(kIDCluster, "");
  std::string body = Tracks();
  for (int i = 0; i < 20000; ++i) body += empty;
  // The Segment's id takes four bytes and its size eight.
  const size_t first_with_blocks = Header().size() + 12 + body.size();
  for (size_t i = 0; i < kMaxListedClusters + 10; ++i) body += El(kIDCluster, Block()) + empty;
  Result<WebMFile> f = ParseWebM(Header() + El(kIDSegment, body));
  ASSERT_TRUE(f.ok()) << f.error().Message();
  EXPECT_EQ(f->cluster_count, 20000 + 2 * (kMaxListedClusters + 10));
  ASSERT_EQ(f->clusters.size(), kMaxListedClusters);
  EXPECT_EQ(f->clusters[0].offset, first_with_blocks);
  EXPECT_EQ(f->clusters[0].simple_blocks, 1u);

  // Without any block, nothing is listed.
  Result<WebMFile> none = ParseWebM(Header() + El(kIDSegment, empty + empty + empty));
  ASSERT_TRUE(none.ok()) << none.error().Message();
  EXPECT_EQ(none->cluster_count, 3u);
  EXPECT_TRUE(none->clusters.empty());
}

TEST(ParseWebM, UnknownSizesAsLiveRecordersWriteThem) {
  // Segment and Clusters of unknown size: a Cluster ends where the next one (or Cues) starts.
  const std::string file = Header() + El(kIDVoid, "pad") +
                           Unknown(kIDSegment, Tracks() + Unknown(kIDCluster, Block()) +
                                                   Unknown(kIDCluster, Block() + Block()) +
                                                   El(kIDCues, "cues"));
  Result<WebMFile> f = ParseWebM(file);
  ASSERT_TRUE(f.ok()) << f.error().Message();
  ASSERT_EQ(f->clusters.size(), 2u);
  EXPECT_EQ(f->clusters[0].simple_blocks, 1u);
  EXPECT_EQ(f->clusters[1].simple_blocks, 2u);
}

TEST(ParseWebM, Errors) {
  struct Case {
    const char* name;
    std::string data;
    Error want;
    const char* text;
  };
  const Case cases[] = {
      {"empty", "", ErrTruncated, "element header at offset 0"},
      {"not EBML", El(kIDSegment, ""), ErrInvalid, "missing EBML header"},
      {"no segment", Header(), ErrTruncated, "missing Segment"},
      {"segment overruns file", Header() + ID(kIDSegment) + Size(100) + Tracks(), ErrTruncated,
       "declares 100 bytes"},
      {"child overruns segment",
       Header() + El(kIDSegment, ID(kIDCluster) + Size(50) + Block()) + std::string(60, 'x'),
       ErrTruncated, "declares 50 bytes"},
      {"unknown-size child that is not a cluster",
       Header() + Unknown(kIDSegment, Unknown(kIDTracks, "")), ErrInvalid, "unknown size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<WebMFile> f = ParseWebM(c.data);
    ASSERT_FALSE(f.ok());
    EXPECT_TRUE(Is(f.error(), c.want)) << f.error().Message();
    EXPECT_THAT(f.error().Message(), HasSubstr(c.text));
  }
}

// Every prefix of a real structure, random bytes and random mutations: parsing returns (with or
// without an error) and never reads outside the input. The test binary is built with the
// address and undefined-behaviour sanitizers, which turn any stray read into a failure.
TEST(ParseWebM, FuzzTruncatedAndRandomInput) {
  const std::string file =
      Header() + Unknown(kIDSegment, Tracks() + Unknown(kIDCluster, Block()) +
                                         El(kIDCluster, El(kIDBlockGroup, Block()) + Block()));
  ASSERT_TRUE(ParseWebM(file).ok());
  for (size_t n = 0; n < file.size(); ++n) {
    // Copy so that the sanitizer sees the exact end of each prefix.
    const std::vector<char> prefix(file.begin(), file.begin() + static_cast<ptrdiff_t>(n));
    (void)ParseWebM(std::string_view(prefix.data(), prefix.size()));
  }

  absl::BitGen gen;
  for (int round = 0; round < 20000; ++round) {
    std::vector<char> data;
    if (round % 2 == 0) {
      data.resize(absl::Uniform<size_t>(gen, 0, 64));
      for (char& c : data) c = static_cast<char>(absl::Uniform<int>(gen, 0, 256));
    } else {
      data.assign(file.begin(), file.end());
      const int flips = absl::Uniform<int>(gen, 1, 5);
      for (int i = 0; i < flips; ++i) {
        data[absl::Uniform<size_t>(gen, 0, data.size())] =
            static_cast<char>(absl::Uniform<int>(gen, 0, 256));
      }
      data.resize(absl::Uniform<size_t>(gen, 0, data.size() + 1));
    }
    (void)ParseWebM(std::string_view(data.data(), data.size()));
  }
}

}  // namespace
}  // namespace hov::ebml
