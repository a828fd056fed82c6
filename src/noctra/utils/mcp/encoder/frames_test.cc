#include "noctra/utils/mcp/encoder/frames.h"

#include <random>
#include <string>
#include <vector>

#include "base/errors/sentinels.h"
#include "base/task/task.h"
#include "gtest/gtest.h"
#include "testing/fuzz/fuzz.h"

namespace hov::encoder {
namespace {

// Hands out the input in the given piece sizes (the last size repeats).
class PieceReader : public io::Reader {
 public:
  PieceReader(std::string data, std::vector<size_t> sizes)
      : data_(std::move(data)), sizes_(std::move(sizes)) {}
  Result<size_t> Read(std::span<char> p) override {
    if (pos_ == data_.size()) return ErrEOF;
    size_t want = sizes_.empty() ? p.size() : sizes_[std::min(next_, sizes_.size() - 1)];
    ++next_;
    size_t n = std::min({want, p.size(), data_.size() - pos_});
    std::copy_n(data_.data() + pos_, n, p.data());
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  std::vector<size_t> sizes_;
  size_t pos_ = 0;
  size_t next_ = 0;
};

std::vector<std::string> Split(std::string input, std::vector<size_t> pieces = {}) {
  auto frames = Channel<std::string>::Make(1000000);
  PieceReader reader(std::move(input), std::move(pieces));
  EXPECT_FALSE(SplitFrames(reader, frames));
  std::vector<std::string> out;
  while (auto f = frames.Recv()) out.push_back(std::move(*f));
  return out;
}

// A PNG-like frame: signature, IHDR with the size, then `body`.
std::string Png(uint32_t w, uint32_t h, std::string body = "IDATxxxxIEND") {
  std::string s(kPngSignature);
  s += std::string("\0\0\0\x0dIHDR", 8);
  for (uint32_t v : {w, h}) {
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xff);
  }
  return s + body;
}

TEST(SplitFramesTest, CutsAtEverySignature) {
  std::string a = Png(4, 3), b = Png(5, 6, "other body"), sig(kPngSignature);
  struct Case {
    const char* name;
    std::string input;
    std::vector<size_t> pieces;
    std::vector<std::string> want;
  } cases[] = {
      {"empty", "", {}, {}},
      {"garbage only", "no images here at all", {}, {}},
      {"garbage before and between", "junk" + a + "between" + b, {}, {a + "between", b}},
      {"signature split across reads", a + b, {a.size() + 3, 65536}, {a, b}},
      {"signature split at every byte", a + b + a, {1}, {a, b, a}},
      {"garbage split across reads before a signature", "xxxxxxx" + a, {9, 1}, {a}},
      {"trailing truncated image", a + sig + std::string("\0\0", 2), {}, {a, sig + std::string("\0\0", 2)}},
      {"trailing bytes without a signature stay on the last frame", a + "tail", {}, {a + "tail"}},
      {"back-to-back signatures", sig + sig + a, {}, {sig, sig, a}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Split(c.input, c.pieces), c.want) << c.name;
  }
}

TEST(SplitFramesTest, ReadErrorEndsInputAfterItsData) {
  class FailingReader : public io::Reader {
   public:
    Result<size_t> Read(std::span<char> p) override {
      if (done_) return New("disk on fire");
      done_ = true;
      std::string a = Png(2, 2);
      std::copy(a.begin(), a.end(), p.data());
      return a.size();
    }
    bool done_ = false;
  } reader;
  auto frames = Channel<std::string>::Make(10);
  Error err = SplitFrames(reader, frames);
  EXPECT_TRUE(err);
  EXPECT_EQ(frames.Recv(), Png(2, 2));
  EXPECT_EQ(frames.Recv(), std::nullopt);
}

TEST(SplitFramesTest, ManySmallFramesInOneLargeInputStayLinear) {
  // 200,000 frames of 40 bytes: a quadratic buffer would copy gigabytes.
  std::string one = Png(1, 1, "0123456789abcdef");
  std::string input;
  for (int i = 0; i < 200000; ++i) input += one;
  std::vector<std::string> frames = Split(input);
  ASSERT_EQ(frames.size(), 200000u);
  EXPECT_EQ(frames.back(), one);
}

TEST(SplitFramesFuzz, FramesJoinToTheInputFromTheFirstSignature) {
  std::string sig(kPngSignature);
  testutil::fuzz::Options options;
  options.dictionary = {sig, sig.substr(0, 4), sig.substr(4), "IHDR"};
  testutil::fuzz::Run(
      {Png(3, 3) + "junk" + Png(1, 2), "garbage" + sig.substr(0, 5), sig + sig},
      [&](std::string_view in) {
        std::mt19937 rng(static_cast<uint32_t>(in.size()));
        std::vector<size_t> pieces;
        for (int i = 0; i < 8; ++i) pieces.push_back(1 + rng() % 97);
        std::vector<std::string> frames = Split(std::string(in), pieces);
        size_t first = in.find(sig);
        std::string joined;
        for (const std::string& f : frames) {
          ASSERT_EQ(f.substr(0, sig.size()), sig);
          ASSERT_EQ(f.find(sig, 1), std::string::npos);
          joined += f;
          (void)GetPngDimensions(f);
        }
        EXPECT_EQ(joined, first == std::string_view::npos ? "" : in.substr(first));
      },
      options);
}

TEST(GetPngDimensionsTest, ChecksTheHeader) {
  std::string good = Png(640, 480);
  std::string not_ihdr = good;
  not_ihdr.replace(12, 4, "IDAT");
  struct Case {
    const char* name;
    std::string data;
    std::string error;  // empty: accepted
  } cases[] = {
      {"23 bytes", good.substr(0, 23), "png data too short"},
      {"24 bytes", good.substr(0, 24), ""},
      {"other magic", "GIF89a" + good.substr(6), "invalid png magic"},
      {"first chunk not IHDR", not_ihdr, "first chunk is not IHDR"},
      {"zero width", Png(0, 10), "png dimensions 0x10 out of range"},
      {"zero height", Png(10, 0), "png dimensions 10x0 out of range"},
      {"wider than a canvas", Png(16385, 10), "png dimensions 16385x10 out of range"},
      {"huge height", Png(10, 0xffffffff), "png dimensions 10x4294967295 out of range"},
      {"largest side", Png(16384, 1), ""},
  };
  for (const Case& c : cases) {
    Result<PngDimensions> dims = GetPngDimensions(c.data);
    if (c.error.empty()) {
      EXPECT_TRUE(dims.ok()) << c.name << ": " << dims.error().Message();
    } else {
      ASSERT_FALSE(dims.ok()) << c.name;
      EXPECT_EQ(dims.error().Message(), c.error) << c.name;
    }
  }
  Result<PngDimensions> dims = GetPngDimensions(good);
  ASSERT_TRUE(dims.ok());
  EXPECT_EQ(dims->width, 640u);
  EXPECT_EQ(dims->height, 480u);
}

}  // namespace
}  // namespace hov::encoder
