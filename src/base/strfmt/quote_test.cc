#include <gtest/gtest.h>

#include "base/strfmt/strfmt.h"

namespace hov::strfmt {
namespace {

// Expected values are Go's strconv.Quote / QuoteToASCII / QuoteRune results.
TEST(QuoteTest, GoQuoting) {
  struct Case {
    std::string_view in;
    std::string_view quote;
    std::string_view ascii;
  } cases[] = {
      {"plain", "\"plain\"", "\"plain\""},
      {"\a\b\f\n\r\t\v\\\"", R"("\a\b\f\n\r\t\v\\\"")", R"("\a\b\f\n\r\t\v\\\"")"},
      {std::string_view("\0\x01\x7f", 3), R"("\x00\x01\x7f")", R"("\x00\x01\x7f")"},
      {"'", "\"'\"", "\"'\""},
      // Invalid UTF-8: every bad byte escaped on its own.
      {"\xff", R"("\xff")", R"("\xff")"},
      {"a\xc3", R"("a\xc3")", R"("a\xc3")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")", R"("\xed\xa0\x80")"},  // surrogate
      {"\xc0\x80", R"("\xc0\x80")", R"("\xc0\x80")"},              // overlong NUL
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\"", R"("\ufffd")"},        // a real U+FFFD
      // Printable: letters, marks, numbers, punctuation, symbols, ASCII space.
      {"日本", "\"日本\"", R"("\u65e5\u672c")"},
      {"e\u0301", "\"e\u0301\"", R"("e\u0301")"},
      {"😀", "\"😀\"", R"("\U0001f600")"},
      {"\u00e9", "\"\u00e9\"", R"("\u00e9")"},
      // Not printable: other spaces, format and unassigned characters.
      {"\u00a0", R"("\u00a0")", R"("\u00a0")"},
      {"\u00ad", R"("\u00ad")", R"("\u00ad")"},
      {"\u200b", R"("\u200b")", R"("\u200b")"},
      {"\u2028", R"("\u2028")", R"("\u2028")"},
      {"\ufeff", R"("\ufeff")", R"("\ufeff")"},
      {"\u0378", R"("\u0378")", R"("\u0378")"},
      {"\U000e0001", R"("\U000e0001")", R"("\U000e0001")"},
      {"\U0010ffff", R"("\U0010ffff")", R"("\U0010ffff")"},
      {"\u0085", R"("\u0085")", R"("\u0085")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Quote(c.in), c.quote) << c.quote;
    EXPECT_EQ(QuoteToASCII(c.in), c.ascii) << c.ascii;
    EXPECT_EQ(Sprintf("%q", c.in), c.quote);
    EXPECT_EQ(Sprintf("%+q", c.in), c.ascii);
  }
}

TEST(QuoteTest, RunesAndBackquotes) {
  EXPECT_EQ(QuoteRune('\''), R"('\'')");
  EXPECT_EQ(QuoteRune('"'), R"('"')");
  EXPECT_EQ(QuoteRune(0xD800), "'\xef\xbf\xbd'");
  EXPECT_EQ(QuoteRune(0x200B), R"('\u200b')");
  EXPECT_TRUE(CanBackquote("a\tb"));
  EXPECT_FALSE(CanBackquote("a\nb"));
  EXPECT_FALSE(CanBackquote("a`b"));
  EXPECT_FALSE(CanBackquote("\xff"));
  EXPECT_FALSE(CanBackquote("\ufeff"));
  EXPECT_EQ(Sprintf("%#q|%#q", "tab\there", "bad\xff"), "`tab\there`|\"bad\\xff\"");
}

}  // namespace
}  // namespace hov::strfmt
