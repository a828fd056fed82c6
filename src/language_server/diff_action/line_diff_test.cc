#include "language_server/diff_action/line_diff.h"

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "utils/truncate/truncate.h"

namespace hov::diff_action {
namespace {

using brm::diff_action_pb::UnifiedDiffLineType;
using L = std::pair<std::string, UnifiedDiffLineType>;
constexpr auto I = brm::diff_action_pb::UNIFIED_DIFF_LINE_TYPE_INSERT;
constexpr auto D = brm::diff_action_pb::UNIFIED_DIFF_LINE_TYPE_DELETE;
constexpr auto U = brm::diff_action_pb::UNIFIED_DIFF_LINE_TYPE_UNCHANGED;
constexpr auto X = brm::diff_action_pb::UNIFIED_DIFF_LINE_TYPE_UNSPECIFIED;

std::vector<L> Flat(const UnifiedDiff& d) {
  std::vector<L> out;
  for (const auto& l : d.lines()) out.emplace_back(l.text(), l.type());
  return out;
}

UnifiedDiff Make(const std::vector<L>& lines) {
  UnifiedDiff d;
  for (const auto& [text, type] : lines) {
    auto* l = d.add_lines();
    l->set_text(text);
    l->set_type(type);
  }
  return d;
}

UnifiedDiff MustDiff(std::string_view a, std::string_view b, bool os_aware = false) {
  Result<UnifiedDiff> r = os_aware ? GetUnifiedDiffSplitFn(a, b, utils::OsAwareSplitLines)
                                   : GetUnifiedDiffNewlineSplit(a, b);
  EXPECT_TRUE(r.ok());
  return r.ok() ? *r : UnifiedDiff{};
}

TEST(GetUnifiedDiffTest, Lines) {
  struct Case {
    std::string name, a, b;
    bool os_aware;
    std::vector<L> want;
  };
  const std::vector<Case> cases = {
      {"both empty", "", "", false, {}},
      {"insert into empty", "", "a\n", false, {{"a", I}, {"", I}}},
      {"delete all", "a\n", "", false, {{"a", D}, {"", U}}},
      {"identical", "a\n", "a\n", false, {{"a", U}, {"", U}}},
      {"replace", "a\nb\n", "a\nc\n", false, {{"a", U}, {"b", D}, {"c", I}, {"", U}}},
      {"final newline removed", "a\nb\n", "a\nb", false,
       {{"a", U}, {"b", D}, {"b", I}, {"", U}}},
      {"crlf kept", "a\r\nb\r\n", "a\r\nc\r\n", false,
       {{"a\r", U}, {"b\r", D}, {"c\r", I}, {"", U}}},
      {"crlf dropped", "a\r\nb\r\n", "a\r\nc\r\n", true,
       {{"a", U}, {"b", D}, {"c", I}, {"", U}}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(Flat(MustDiff(c.a, c.b, c.os_aware)), ::testing::ElementsAreArray(c.want))
        << c.name;
  }
  UnifiedDiff d = MustDiff("a\nb\n", "a\nc\n");
  EXPECT_EQ(UnifiedDiffToNewString(&d), "a\nc\n");
  EXPECT_EQ(UnifiedDiffToOldString(&d), "a\nb\n");
  // The last line's ending follows the old text, whichever side lost it.
  d = MustDiff("a\nb\n", "a\nb");
  EXPECT_EQ(UnifiedDiffToNewString(&d), "a\nb\n");
  d = MustDiff("a\nb", "a\nb\n");
  EXPECT_EQ(UnifiedDiffToNewString(&d), "a\nb");
  EXPECT_EQ(UnifiedDiffToNewString(nullptr), "");
}

// Rebuilding both sides and applying the blocks in order give back the texts, for texts full
// of repeated lines (where the anchors are few) and with either flag.
TEST(GetUnifiedDiffTest, RoundTripsThroughSidesAndBlocks) {
  std::mt19937 rng(99);
  const char* words[] = {"x", "y", "z", "{", "}", "", "return 1;"};
  for (int iter = 0; iter < 300; ++iter) {
    auto text = [&](int n) {
      std::string s;
      for (int i = 0; i < n; ++i) s += std::string(words[rng() % 7]) + "\n";
      return s;
    };
    std::string a = text(1 + static_cast<int>(rng() % 30));
    std::string b = text(static_cast<int>(rng() % 30));
    if (iter % 2 == 1) {  // neither ends with a line feed
      a.pop_back();
      if (!b.empty()) b.pop_back();
    }
    UnifiedDiff d = MustDiff(a, b);
    ASSERT_EQ(UnifiedDiffToOldString(&d), a) << iter;
    // Lines carry no terminator, so the new side ends the way the old text ends.
    std::string want = b;
    if (!b.empty() && a.back() == '\n' && b.back() != '\n') want += "\n";
    if (!b.empty() && a.back() != '\n' && b.back() == '\n') want.pop_back();
    ASSERT_EQ(UnifiedDiffToNewString(&d), want) << iter;
    if (b.empty()) continue;
    for (bool merge_first : {false, true}) {
      // With no context a pure deletion leaves an empty line behind (see ApplyDiffBlockTest).
      const int context = 1 + static_cast<int>(rng() % 3);
      std::string cur = a;
      for (const DiffBlock& blk : UnifiedDiffToSequentialDiffBlocks(d, context, merge_first)) {
        Result<std::string> r = ApplyDiffBlock(cur, &blk);
        ASSERT_TRUE(r.ok()) << r.error().Message();
        cur = *r;
      }
      EXPECT_EQ(cur, want) << "iteration " << iter << " context " << context;
    }
  }
}

TEST(SortUnifiedDiffTest, InsertsFirstAndPairsEqualLines) {
  EXPECT_THAT(
      Flat(SortUnifiedDiff(Make(
          {{"a", I}, {"b", D}, {"a", D}, {"c", I}, {"x", U}, {"q", D}, {"q", I}, {"n", X}}))),
      ::testing::ElementsAreArray(std::vector<L>{
          {"b", D}, {"a", U}, {"c", I}, {"x", U}, {"q", U}}));
  EXPECT_THAT(Flat(SortUnifiedDiff(Make({{"a", D}, {"b", I}}))),
              ::testing::ElementsAreArray(std::vector<L>{{"b", I}, {"a", D}}));
}

TEST(SplitDiffByUnchangedLinesTest, AlternatingRuns) {
  std::vector<UnifiedDiff> groups =
      SplitDiffByUnchangedLines(Make({{"a", D}, {"b", I}, {"c", U}, {"d", U}, {"e", X}}));
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].lines_size(), 2);
  EXPECT_EQ(groups[1].lines_size(), 2);
  EXPECT_EQ(groups[2].lines_size(), 1);
  EXPECT_TRUE(SplitDiffByUnchangedLines(UnifiedDiff{}).empty());
}

std::string Numbered(int n, const std::vector<int>& replaced) {
  std::string s;
  for (int i = 1; i <= n; ++i) {
    if (i > 1) s += "\n";
    const bool r = std::find(replaced.begin(), replaced.end(), i) != replaced.end();
    s += (r ? "new" : "line") + std::to_string(i);
  }
  return s;
}

TEST(DiffBlocksTest, SequentialBlocksAndFormatting) {
  const std::string a = Numbered(20, {}), b = Numbered(20, {3, 12});
  UnifiedDiff d = MustDiff(a, b);
  ASSERT_EQ(d.lines_size(), 22);
  for (bool merge_first : {false, true}) {
    std::vector<DiffBlock> blocks = UnifiedDiffToSequentialDiffBlocks(d, 2, merge_first);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].start_line(), 0);
    EXPECT_EQ(blocks[0].end_line(), 5);
    EXPECT_EQ(blocks[0].unified_diff().lines_size(), 6);
    EXPECT_EQ(blocks[1].start_line(), 9);
    EXPECT_EQ(blocks[1].end_line(), 14);
    EXPECT_EQ(blocks[1].unified_diff().lines(0).text(), "line10");
  }
  EXPECT_TRUE(UnifiedDiffToSequentialDiffBlocks(MustDiff(a, a), 2, false).empty());

  DiffBlock whole;
  *whole.mutable_unified_diff() = d;
  Result<std::string> text = FormatDiffBlockAsString(&whole, 2);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            "@@ -1,5 +1,5 @@\n line1\n line2\n-line3\n+new3\n line4\n line5\n"
            "@@ -10,5 +10,5 @@\n line10\n line11\n-line12\n+new12\n line13\n line14");
}

TEST(DiffBlocksTest, FormattingLimits) {
  DiffBlock unchanged;
  unchanged.set_start_line(4);
  *unchanged.mutable_unified_diff() = Make({{"a", U}, {"b", U}});
  EXPECT_EQ(*FormatDiffBlockAsString(&unchanged, -1), "@@ -5,2 +5,2 @@\n a\n b");
  EXPECT_EQ(*FormatDiffBlockAsString(&unchanged, 0), "");
  EXPECT_EQ(*FormatDiffBlockAsString(nullptr, 3), "");

  DiffBlock bad;
  *bad.mutable_unified_diff() = Make({{"a", X}});
  Result<std::string> r = FormatDiffBlockAsString(&bad, 3);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "unknown line type: UNIFIED_DIFF_LINE_TYPE_UNSPECIFIED");
}

TEST(ApplyDiffBlockTest, Bounds) {
  DiffBlock append;
  append.set_start_line(2);
  append.set_end_line(2);
  *append.mutable_unified_diff() = Make({{"c", I}});
  EXPECT_EQ(*ApplyDiffBlock("a\nb", &append), "a\nb\nc");
  append.set_start_line(3);
  append.set_end_line(3);
  Result<std::string> r = ApplyDiffBlock("a\nb", &append);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "invalid start line 3 vs length 2");

  DiffBlock remove;
  remove.set_start_line(1);
  remove.set_end_line(2);
  *remove.mutable_unified_diff() = Make({{"b", D}});
  EXPECT_EQ(*ApplyDiffBlock("a\nb\nc", &remove), "a\n\nc");
  remove.set_start_line(0);
  remove.set_end_line(1);
  EXPECT_EQ(*ApplyDiffBlock("b", &remove), "");
  EXPECT_EQ(*ApplyDiffBlock("keep", nullptr), "keep");
}

TEST(ParseRawDiffTest, HunksAndOverflow) {
  Result<std::vector<UnifiedDiffHunk>> h = ParseRawDiffSplitFn(
      "diff  \n--- \n+++ \n@@ -1,2 +1,3 @@ tail\n a\n+b\n\n@@ -9,1 +10,1 @@\n-x\n", NewlineSplit);
  ASSERT_TRUE(h.ok());
  ASSERT_EQ(h->size(), 2u);
  EXPECT_EQ((*h)[0].from_file_num_lines, 2);
  EXPECT_EQ((*h)[0].to_file_num_lines, 3);
  EXPECT_EQ((*h)[0].raw_diff, " a\n+b");
  EXPECT_EQ((*h)[1].to_file_start_line, 10);
  EXPECT_EQ((*h)[1].raw_diff, "-x");
  h = ParseRawDiffSplitFn("diff  \n--- \n+++ \n@@ -99999999999999999999,1 +1,1 @@\n", NewlineSplit);
  ASSERT_FALSE(h.ok());
  EXPECT_THAT(h.error().Message(), ::testing::HasSubstr("value out of range"));
}

}  // namespace
}  // namespace hov::diff_action
