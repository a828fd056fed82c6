#include "language_server/diff_action/character_diff.h"

#include <string>
#include <utility>
#include <vector>

#include "base/utf8/utf8.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace hov::dmp {
void PrintTo(const Diff& d, std::ostream* os) {
  *os << "(" << static_cast<int>(d.op) << ", \"" << d.Utf8() << "\")";
}
}  // namespace hov::dmp

namespace hov::diff_action {
namespace {

using brm::diff_action_pb::DiffChangeType;
using C = std::pair<std::string, DiffChangeType>;
constexpr auto I = brm::diff_action_pb::DIFF_CHANGE_TYPE_INSERT;
constexpr auto D = brm::diff_action_pb::DIFF_CHANGE_TYPE_DELETE;
constexpr auto U = brm::diff_action_pb::DIFF_CHANGE_TYPE_UNCHANGED;
using dmp::Operation;

std::vector<C> Flat(const CharacterDiff& d) {
  std::vector<C> out;
  for (const auto& c : d.changes()) out.emplace_back(c.text(), c.type());
  return out;
}

struct ComboLine {
  std::string text;
  DiffChangeType type;
  std::vector<C> changes;
  bool operator==(const ComboLine&) const = default;
};

std::ostream& operator<<(std::ostream& os, const ComboLine& l) {
  os << "{" << l.text << "," << l.type << ":";
  for (const auto& [t, k] : l.changes) os << " [" << t << "," << k << "]";
  return os << "}";
}

std::vector<ComboLine> Flat(const ComboDiff& d) {
  std::vector<ComboLine> out;
  for (const auto& l : d.lines()) out.push_back({l.text(), l.type(), Flat(l.character_diff())});
  return out;
}

TEST(CharacterDiffTest, BothFlavours) {
  struct Case {
    std::string old_text, new_text;
    std::vector<C> plain, custom;
  };
  const Case cases[] = {
      {"same", "same", {{"same", U}}, {{"same", U}}},
      {"", "", {}, {}},
      {"", "abc", {{"abc", I}}, {{"abc", I}}},
      {"abc", "", {{"abc", D}}, {{"abc", D}}},
      {"bar", "baz", {{"ba", U}, {"r", D}, {"z", I}}, {{"ba", U}, {"r", D}, {"z", I}}},
      // The semantic cleanup folds small equalities into whole-word edits; the custom flavour
      // only moves boundaries.
      {"The quick brown fox",
       "The quick red fox",
       {{"The quick ", U}, {"brown", D}, {"red", I}, {" fox", U}},
       {{"The quick ", U}, {"b", D}, {"r", U}, {"own", D}, {"ed", I}, {" fox", U}}},
      // Multi-byte characters are never split.
      {"naïve",
       "naive",
       {{"na", U}, {"ï", D}, {"i", I}, {"ve", U}},
       {{"na", U}, {"ï", D}, {"i", I}, {"ve", U}}},
      // A call inserted before another: the standard score prefers line starts, the custom one
      // the cut after a closing bracket.
      {"foo(a);\nbar(b);\n",
       "foo(a);\nbaz(c);\nbar(b);\n",
       {{"foo(a);\n", U}, {"baz(c);\n", I}, {"bar(b);\n", U}},
       {{"foo(a)", U}, {";\nbaz(c)", I}, {";\nbar(b);\n", U}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Flat(GetCharacterDiff(c.old_text, c.new_text)), c.plain) << c.old_text;
    EXPECT_EQ(Flat(GetCharacterDiffCustom(c.old_text, c.new_text)), c.custom) << c.old_text;
  }
}

TEST(CharacterDiffTest, CustomBoundaryScore) {
  const std::tuple<std::u32string, std::u32string, int> cases[] = {
      {U"", U"anything", 10},
      {U"x", U"", 10},
      {U"f(x)", U"y", 8},
      {U"a", U"b.", 0},
      {U"a.", U"b", 0},
      {U"a]", U"b", 7},
      {U"a", U"(b", 0},
      {U"a", U"[b", 0},
      {U"a}", U"b", 7},
      {U"a", U"{b", 0},
      {U"a;", U"b", 6},
      {U"<a>", U"b", 6},
      {U"a", U"+b", 0},
      {U"a", U"<b", 0},
      {U"a", U"^b", 0},
      {U"a", U"\"", 0},
      {U"\"", U"\"", 1},  // both quotes: on to the character rules
      {U"a\n\n", U"b", 5},
      {U"a\r\n\r\n", U"b", 5},
      {U"a", U"\n\nb", 4},    // a blank line after the cut is not looked for
      {U"a", U"\nb\n\n", 5},  // but one at the end of the second text is
      {U"a\n", U"b", 4},
      {U"a,", U" b", 3},
      {U"a ", U"b", 2},
      {U"a,", U"b", 1},
      {U"ab", U"cd", 0},
      {U"aé", U"b", 1},                 // non-ASCII letters count as non-alphanumeric
      {dmp::Decode("a\xFF"), U"b", 1},  // a kept invalid byte counts as U+FFFD
  };
  for (const auto& [one, two, want] : cases) {
    EXPECT_EQ(CustomBoundaryScore(one, two), want) << dmp::Encode(one) << " | " << dmp::Encode(two);
  }
}

TEST(CharacterDiffTest, CustomLosslessCleanup) {
  using dmp::Diffs;
  const Operation E = Operation::kEqual, In = Operation::kInsert, De = Operation::kDelete;
  const std::pair<Diffs, Diffs> cases[] = {
      // After the semicolons (6 + 6) beats the line starts (4 + 4).
      {{{E, U"x = 1;\n"}, {In, U"y = 2;\n"}, {E, U"z = 3;\n"}},
       {{E, U"x = 1;"}, {In, U"\ny = 2;"}, {E, U"\nz = 3;\n"}}},
      {{{E, U"f(a"}, {In, U", b"}, {E, U")"}}, {{E, U"f(a"}, {In, U", b"}, {E, U")"}}},
      // An equality emptied by the shift is removed.
      {{{E, U"("}, {In, U"x("}, {E, U"y"}}, {{In, U"(x"}, {E, U"(y"}}},
      // Edits not between two equalities are left alone.
      {{{De, U"a;"}, {In, U"b;"}, {E, U";c"}}, {{De, U"a;"}, {In, U"b;"}, {E, U";c"}}},
      // Whole code points move across the boundary.
      {{{E, U"日本"}, {In, U"語日本"}, {E, U"語!"}}, {{In, U"日本語"}, {E, U"日本語!"}}},
  };
  for (const auto& [in, want] : cases) {
    const Diffs got = DiffCleanupSemanticLosslessCustom(in);
    EXPECT_EQ(got, want) << dmp::Encode(dmp::DiffText2(in));
    EXPECT_EQ(dmp::DiffText1(got), dmp::DiffText1(in));
    EXPECT_EQ(dmp::DiffText2(got), dmp::DiffText2(in));
  }
  // Every change of a custom diff over multi-byte text is valid UTF-8 and the changes rebuild
  // both texts.
  const std::string a = "データ = 読む(ファイル);\n", b = "データ = 読む(ファイル, 設定);\n結果;\n";
  std::string old_side, new_side;
  const CharacterDiff custom = GetCharacterDiffCustom(a, b);
  for (const auto& c : custom.changes()) {
    EXPECT_TRUE(utf8::Valid(c.text())) << c.text();
    if (c.type() != I) old_side += c.text();
    if (c.type() != D) new_side += c.text();
  }
  EXPECT_EQ(old_side, a);
  EXPECT_EQ(new_side, b);
}

TEST(ComboDiffTest, LineAndCharacterChanges) {
  Result<ComboDiff> got = GetComboDiff("foo\nbar\n", "foo\nbaz\n");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(Flat(*got), (std::vector<ComboLine>{
                            {"foo", U, {{"foo", U}}},
                            {"baz", I, {{"ba", U}, {"z", I}}},
                            {"bar", D, {{"ba", U}, {"r", D}}},
                            {"", U, {{"", U}}},
                        }));

  // CRLF line ends are not part of the lines; a lone added line is one whole-line change.
  got = GetComboDiff("a\r\nb\r\n", "a\r\nb\r\nnew\r\n");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(Flat(*got), (std::vector<ComboLine>{
                            {"a", U, {{"a", U}}},
                            {"b", U, {{"b", U}}},
                            {"new", I, {{"new", I}}},
                            {"", U, {{"", U}}},
                        }));

  // A line removed and added again is unchanged, not a pair.
  got = GetComboDiff("x\ny\n", "y\nx\n");
  ASSERT_TRUE(got.ok());
  for (const ComboLine& l : Flat(*got)) {
    EXPECT_EQ(l.changes.size(), 1u) << l;
    EXPECT_EQ(l.changes[0], (C{l.text, l.type})) << l;
  }
}

TEST(ComboDiffTest, PairsOnlyNeighbours) {
  auto make = [](std::vector<std::pair<std::string, brm::diff_action_pb::UnifiedDiffLineType>> ls) {
    UnifiedDiff d;
    for (const auto& [text, type] : ls) {
      auto* l = d.add_lines();
      l->set_text(text);
      l->set_type(type);
    }
    return d;
  };
  constexpr auto LI = brm::diff_action_pb::UNIFIED_DIFF_LINE_TYPE_INSERT;
  constexpr auto LD = brm::diff_action_pb::UNIFIED_DIFF_LINE_TYPE_DELETE;
  constexpr auto LU = brm::diff_action_pb::UNIFIED_DIFF_LINE_TYPE_UNCHANGED;
  constexpr auto LX = brm::diff_action_pb::UNIFIED_DIFF_LINE_TYPE_UNSPECIFIED;
  constexpr auto X = brm::diff_action_pb::DIFF_CHANGE_TYPE_UNSPECIFIED;

  Result<ComboDiff> got = ConvertUnifiedDiffToComboDiff(make({{"a", LI},
                                                              {"bx", LI},
                                                              {"by", LD},
                                                              {"d", LD},
                                                              {"k", LU},
                                                              {"old", LD},
                                                              {"olden", LI},
                                                              {"?", LX}}));
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(Flat(*got), (std::vector<ComboLine>{
                            {"a", I, {{"a", I}}},
                            {"bx", I, {{"b", U}, {"x", I}}},
                            {"by", D, {{"b", U}, {"y", D}}},
                            {"d", D, {{"d", D}}},
                            {"k", U, {{"k", U}}},
                            // Delete-then-insert keeps its order.
                            {"old", D, {{"old", U}}},
                            {"olden", I, {{"old", U}, {"en", I}}},
                            {"?", X, {{"?", X}}},
                        }));
}

}  // namespace
}  // namespace hov::diff_action
