#include "base/utf8/utf8.h"

#include <string>

#include "gtest/gtest.h"

namespace hov::utf8 {
namespace {

TEST(Utf8Test, DecodeFirstAndLast) {
  struct Case {
    std::string in;
    char32_t first;
    size_t first_size;
    char32_t last;
    size_t last_size;
  } cases[] = {
      {"", kRuneError, 0, kRuneError, 0},
      {"a", 'a', 1, 'a', 1},
      {"\xC3\xA9", 0xE9, 2, 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3, 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4, 0x1F600, 4},
      {"\xEF\xBF\xBD", kRuneError, 3, kRuneError, 3},  // an encoded U+FFFD is valid
      {"\xC0\xAF", kRuneError, 1, kRuneError, 1},      // overlong
      {"\xE0\x80\xAF", kRuneError, 1, kRuneError, 1},  // overlong
      {"\xED\xA0\x80", kRuneError, 1, kRuneError, 1},  // surrogate
      {"\xF4\x90\x80\x80", kRuneError, 1, kRuneError, 1},  // past U+10FFFF
      {"\xE2\x82", kRuneError, 1, kRuneError, 1},          // cut short
      {"\xFF", kRuneError, 1, kRuneError, 1},
      {"a\x80", 'a', 1, kRuneError, 1},  // stray continuation byte at the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    Decoded f = DecodeRune(c.in);
    EXPECT_EQ(f.rune, c.first);
    EXPECT_EQ(f.size, c.first_size);
    Decoded l = DecodeLastRune(c.in);
    EXPECT_EQ(l.rune, c.last);
    EXPECT_EQ(l.size, c.last_size);
  }
}

TEST(Utf8Test, AppendRuneRoundTripsAndReplacesNonCharacters) {
  for (char32_t r : {char32_t{0}, char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF},
                     char32_t{0x800}, char32_t{0xFFFF}, char32_t{0x10000}, kMaxRune}) {
    std::string s;
    AppendRune(s, r);
    Decoded d = DecodeRune(s);
    EXPECT_EQ(d.rune, r);
    EXPECT_EQ(d.size, s.size());
  }
  for (char32_t bad : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{kMaxRune + 1}}) {
    std::string s;
    AppendRune(s, bad);
    EXPECT_EQ(s, "\xEF\xBF\xBD");
  }
}

TEST(Utf8Test, ValidityCountAndReplacement) {
  EXPECT_TRUE(Valid("plain \xC3\xA9 \xF0\x9F\x98\x80"));
  for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\xFF"}) {
    EXPECT_FALSE(Valid(bad)) << testing::PrintToString(bad);
  }
  EXPECT_EQ(RuneCount("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
  EXPECT_EQ(RuneCount("\xE2\x82\xFF"), 3u);  // each invalid byte counts once
  EXPECT_EQ(ToValid("a\xFF\xFE" "b", "\xEF\xBF\xBD"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(ToValid("a\xFF" "b\xFE", "?"), "a?b?");
}

}  // namespace
}  // namespace hov::utf8
