#include "language_server/edit_distance/edit_distance.h"

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace hov::edit_distance {
namespace {

void PrintTo(const Match& m, std::ostream* os) {
  *os << "{" << m.distance << ", " << m.start << ", " << m.end << "}";
}

Match Must(std::string_view q, std::string_view t, const Context& ctx = Context::Background()) {
  Result<Match> r = MinEditDistance(ctx, q, t);
  EXPECT_TRUE(r.ok()) << r.error().Message();
  return r.ok() ? *r : Match{-1, -1, -1};
}

TEST(MinEditDistanceTest, ExactProgramme) {
  struct Case {
    std::string name, query, text;
    Match want;
  };
  const std::vector<Case> cases = {
      {"first of two occurrences", "ab", "xxabyyab", {0, 2, 4}},
      {"empty query", "", "abc", {0, 0, 0}},
      {"empty text", "abc", "", {3, 0, 0}},
      {"nothing common, short text", "abcd", "xyz", {4, 0, 3}},
      {"nothing common, long text", "ab", "xyzw", {2, 0, 0}},
      {"one substitution picks the line", "int y = 2;", "int x = 1;\nint x = 2;\nfoo();\n",
       {1, 11, 21}},
      {"insertion and deletion", "hello world", "say helo wworld now", {2, 4, 15}},
      // "é" and "€" are two and three bytes: offsets are bytes, distances runes. Deleting
      // "x" ties with substituting it by "d"; the earlier end wins.
      {"multi-byte text", "bcx", "€abcd", {1, 4, 6}},
      {"multi-byte query", "€é", "a€b", {1, 1, 4}},
      {"invalid byte is one rune", "\xff" "b", "a\xff" "c", {1, 1, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(Must(c.query, c.text), c.want) << c.name;
}

// Random printable text: no character repeats more than a few dozen times in a query of
// about a thousand, so the histogram split sees every common character.
std::string RandomText(size_t n, std::mt19937& rng) {
  std::string s(n, ' ');
  for (char& c : s) {
    do c = static_cast<char>(33 + rng() % 94);
    while (c == '#');
  }
  return s;
}

// A byte-length product of exactly 20 MiB uses the exact programme, which ignores the context;
// one byte more uses the estimate, whose common-subsequence run notices the cancellation after
// ten blocks.
TEST(MinEditDistanceTest, SizeLimitChoosesTheEstimate) {
  std::mt19937 rng(5);
  const std::string text = RandomText(20481, rng);
  std::string query = text.substr(0, 1024);
  for (size_t i = 50; i < query.size(); i += 50) query[i] = '#';
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  Result<Match> exact = MinEditDistance(ctx, query, std::string_view(text).substr(0, 20480));
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(*exact, (Match{20, 0, 1024}));
  Result<Match> estimate = MinEditDistance(ctx, query, text);
  ASSERT_FALSE(estimate.ok());
  EXPECT_TRUE(Is(estimate.error(), Canceled));
  EXPECT_EQ(Must(query, text), (Match{20, 0, 1024}));
}

TEST(MinEditDistanceTest, EstimateFindsASubstitutedStretch) {
  std::mt19937 rng(11);
  const std::string text = "é" + RandomText(30000, rng);
  std::string query = text.substr(5002, 1100);
  query[600] = '#';
  EXPECT_EQ(Must(query, text), (Match{1, 5002, 6102}));
}

}  // namespace
}  // namespace hov::edit_distance
