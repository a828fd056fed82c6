#include "utils/compression/lz4.h"

#include <lz4frame.h>

#include <random>
#include <string>

#include "gtest/gtest.h"

namespace hov::compression {
namespace {

// Expands a frame with the reference streaming decoder, failing on anything
// but exactly one complete frame.
std::string Decompress(const std::string& frame) {
  LZ4F_dctx* dctx = nullptr;
  EXPECT_FALSE(LZ4F_isError(LZ4F_createDecompressionContext(&dctx, LZ4F_VERSION)));
  std::string out;
  char buf[4096];
  size_t pos = 0;
  size_t hint = 1;
  while (pos < frame.size() && hint != 0) {
    size_t dst = sizeof buf;
    size_t src = frame.size() - pos;
    hint = LZ4F_decompress(dctx, buf, &dst, frame.data() + pos, &src, nullptr);
    EXPECT_FALSE(LZ4F_isError(hint)) << LZ4F_getErrorName(hint);
    if (LZ4F_isError(hint)) break;
    out.append(buf, dst);
    pos += src;
  }
  EXPECT_EQ(hint, 0u) << "frame not complete";
  EXPECT_EQ(pos, frame.size()) << "bytes after the frame";
  LZ4F_freeDecompressionContext(dctx);
  return out;
}

TEST(CompressLZ4Test, RoundTrips) {
  std::mt19937 rng(7);
  std::string random(300000, '\0');  // spans several blocks, incompressible
  for (char& c : random) c = static_cast<char>(rng());
  std::string repetitive;
  for (int i = 0; i < 20000; ++i) repetitive += "line of a log file\n";
  for (const std::string& input : {std::string(), std::string("hello"), random, repetitive}) {
    Result<std::string> frame = CompressLZ4(input);
    ASSERT_TRUE(frame.ok()) << frame.error().Message();
    EXPECT_EQ(frame->substr(0, 4), std::string("\x04\x22\x4d\x18", 4));  // frame magic
    EXPECT_EQ(Decompress(*frame), input);
  }
  EXPECT_LT(CompressLZ4(repetitive)->size(), repetitive.size() / 10);
}

}  // namespace
}  // namespace hov::compression
