#include "noctra/utils/textnorm.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace hov::noctra::utils {
namespace {

TEST(TextNormTest, RemoveInvisibleUnicode) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\tb\nc\u00a0d\u2028", "a\tb\nc\u00a0d\u2028"},  // white space stays
      {"a\u200bb\ufeffc", "abc"},                         // zero width and byte-order mark go
      {"x\u200ey\u202ez\x01\x7f", "xyz"},                 // direction marks and controls go
      {"\ue000p\U000e0001", "p"},                         // private use and tag characters
      {"bad\xff!", "bad\ufffd!"},                         // an invalid byte becomes U+FFFD
      {"é 日本 ✓", "é 日本 ✓"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(RemoveInvisibleUnicode(in), want) << in;
}

TEST(TextNormTest, ToSnakeCase) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Hello, World!", "hello_world"}, {"__", ""}, {"", ""}, {"MyImage", "myimage"},
      {"  a--b  ", "a_b"}, {"café au lait", "caf_au_lait"}, {"x1 Y2", "x1_y2"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(ToSnakeCase(in), want) << in;
}

TEST(TextNormTest, InsertLineNumbersAndOrConstraints) {
  EXPECT_EQ(InsertLineNumbers("a\nb", 10), "11: a\n12: b");
  EXPECT_EQ(InsertLineNumbers("a\n", 0), "1: a\n2: ");
  EXPECT_EQ(InsertLineNumbers("", 4), "5: ");
  EXPECT_EQ(OrConstraints(std::vector<std::string>{}), "");
  EXPECT_EQ(OrConstraints(std::vector<std::string>{"a"}), "a");
  EXPECT_EQ(OrConstraints(std::vector<std::string>{"a", "b", "c"}), "(a OR b OR c)");
}

TEST(TextNormTest, NormalizeMixedHebrewArabicTokens) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      // Hebrew in one word, Arabic in another: no token mixes both.
      {"שלום سلام", "שלום سلام"},
      // No Hebrew at all: unchanged, vowel marks included.
      {"سَلام", "سَلام"},
      // Hebrew letters then alef-teh: the plural ending.
      {"מורا\u062a", "מורות"},
      // Waw-noon before alef-teh: also the plural ending.
      {"ש\u0648\u0646\u0627\u062a", "שונות"},
      // Alef-teh after another Arabic letter: a single teh.
      {"ש\u0628\u0627\u062a", "שבת"},
      // Yeh-alef-teh at the end.
      {"ח\u064a\u0627\u062a", "חיות"},
      // Final forms at the end of the token only; vowel marks of a mixed token go.
      {"ש\u0644\u064e\u0645 \u0645ש", "שלם מש"},
      {"ש\u0643\u0643 ok", "שכך ok"},
      // Letters without a Hebrew counterpart are kept.
      {"ש\u067e", "ש\u067e"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(NormalizeMixedHebrewArabicTokens(in), want) << in;
  }
}

}  // namespace
}  // namespace hov::noctra::utils
