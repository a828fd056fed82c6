#include "utils/truncate/truncate.h"

#include <string>
#include <vector>

#include "base/utf8/utf8.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace hov::utils {
namespace {

using ::testing::ElementsAre;

constexpr auto kStart = TruncationPriority::KeepStart;
constexpr auto kEnd = TruncationPriority::KeepEnd;
constexpr auto kBoth = TruncationPriority::KeepBothEnds;

struct TruncateCase {
  const char* name;
  std::string text;
  int64_t budget;
  TruncationPriority priority;
  bool lines;
  std::string prefix;
  std::string suffix;
  int64_t bytes;
  int64_t num_lines;
};

TEST(TruncateTest, Table) {
  const std::string five = "L1\nL2\nL3\nL4\nL5";
  // "é" is two bytes, "€" three: budgets that land inside them must cut before.
  const std::vector<TruncateCase> cases = {
      {"keep_start", "abcdef", 4, kStart, false, "abcd", "", 2, 1},
      {"keep_end", "abcdef", 4, kEnd, false, "", "cdef", 2, 1},
      {"fits", "abc", 3, kStart, false, "abc", "", 0, 0},
      {"fits_keep_end", "abc", 10, kEnd, false, "", "abc", 0, 0},
      {"end_lines_drops_partial_line", five, 8, kEnd, true, "", "L4\nL5", 9, 3},
      {"both_lines", five, 6, kBoth, true, "L1", "L5", 10, 4},
      {"start_lines_first_line_too_long", "abcdefgh\nij", 5, kStart, true, "", "", 11, 2},
      {"start_lines_cut_at_newline", "ab\ncd\nef", 5, kStart, true, "ab\ncd", "", 3, 1},
      {"start_lines_drops_cr", "ab\r\ncd", 4, kStart, true, "ab", "", 4, 1},
      {"euro_start", "a\xE2\x82\xAC" "b", 3, kStart, false, "a", "", 4, 1},
      {"euro_end", "a\xE2\x82\xAC" "b", 3, kEnd, false, "", "b", 4, 1},
      {"odd_both", "abcdefg", 5, kBoth, false, "ab", "fg", 3, 1},
      {"both_multibyte", "\xC3\xA9\xC3\xA9xx\xC3\xA9\xC3\xA9", 5, kBoth, false, "\xC3\xA9",
       "\xC3\xA9", 6, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TruncationOutput out = c.lines ? Truncate(c.text, c.budget, WithTruncationPriority(c.priority),
                                              WithCutOnLineBoundary)
                                   : Truncate(c.text, c.budget, WithTruncationPriority(c.priority));
    EXPECT_EQ(out.Prefix, c.prefix);
    EXPECT_EQ(out.Suffix, c.suffix);
    EXPECT_EQ(out.num_truncated_bytes, c.bytes);
    EXPECT_EQ(out.num_truncated_lines, c.num_lines);
    EXPECT_LE(out.Prefix.size() + out.Suffix.size(), static_cast<size_t>(c.budget));
    EXPECT_TRUE(utf8::Valid(out.Prefix) && utf8::Valid(out.Suffix));
  }
}

TEST(TruncateTest, StringForms) {
  TruncationOutput cut = Truncate("abcdef", 4);
  EXPECT_EQ(cut.ToTruncatedBytesString(), "abcd\n<truncated 2 bytes>");
  EXPECT_EQ(cut.ToTruncatedLinesString(), "abcd\n<truncated 1 lines>");

  TruncationOutput both = Truncate("L1\nL2\nL3\nL4\nL5", 6,
                                   WithTruncationPriority(kBoth), WithCutOnLineBoundary);
  EXPECT_EQ(both.ToTruncatedLinesString(), "L1\n<truncated 4 lines>\nL5");

  TruncationOutput nothing_kept = Truncate("abcdefgh\nij", 5, WithCutOnLineBoundary);
  EXPECT_EQ(nothing_kept.ToTruncatedBytesString(), "<truncated 11 bytes>");

  for (auto p : {kStart, kEnd, kBoth}) {
    TruncationOutput fits = Truncate("whole\ntext", 100, WithTruncationPriority(p));
    EXPECT_EQ(fits.ToTruncatedBytesString(), "whole\ntext");
    EXPECT_EQ(fits.ToTruncatedLinesString(), "whole\ntext");
  }
}

TEST(CutOffTest, NeverSplitsCharacters) {
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  const std::string text = "ab" + euro + "cd";
  EXPECT_EQ(CutOffEnd(text, 3), "ab");
  EXPECT_EQ(CutOffEnd(text, 4), "ab");
  EXPECT_EQ(CutOffEnd(text, 5), "ab" + euro);
  EXPECT_EQ(CutOffStart(text, 4), "cd");
  EXPECT_EQ(CutOffStart(text, 5), euro + "cd");
  EXPECT_EQ(CutOffEnd(text, 0), "");
  EXPECT_EQ(CutOffStart(text, 100), text);

  // A genuine U+FFFD at the end goes too, even with room to spare.
  const std::string with_fffd = "ok\xEF\xBF\xBD";
  EXPECT_EQ(CutOffEnd(with_fffd, 100), "ok");
  // Bad bytes at the start are skipped one by one.
  EXPECT_EQ(CutOffStart("\xFF\xFE" "ab", 4), "ab");
}

TEST(LinesTest, SplitAndRanges) {
  EXPECT_THAT(OsAwareSplitLines("a\r\nb\n"), ElementsAre("a", "b", ""));
  EXPECT_THAT(OsAwareSplitLines(""), ElementsAre(""));
  EXPECT_THAT(OsAwareSplitLines("x\r\r\ny"), ElementsAre("x\r", "y"));

  const std::string buf = "l0\nl1\nl2\nl3";
  struct {
    int64_t from, to, start, end;
  } cases[] = {
      {0, 0, 0, 2}, {1, 2, 3, 8}, {3, 3, 9, 11}, {2, 10, 6, 11}, {5, 1, 0, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << ".." << c.to);
    EXPECT_EQ(FindLineRangeOffsets(buf, c.from, c.to), std::make_pair(c.start, c.end));
  }
}

}  // namespace
}  // namespace hov::utils
