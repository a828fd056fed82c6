#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "utils/fuzzy/match.h"
#include "utils/fuzzy/score.h"

namespace hov::utils {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ScoreFuzzyTest, Table) {
  struct Case {
    std::string target, query;
    bool non_contiguous;
    int64_t score;
    std::vector<int> positions;
  };
  const std::vector<Case> cases = {
      {"foo_bar", "fb", true, 16, {0, 4}},
      {"foo_bar", "fb", false, 0, {}},
      {"abc", "abc", false, 29, {0, 1, 2}},
      // Separators match each other; the character after one gets its bonus.
      {"a\\b", "a/b", true, 10 + 6 + 17, {0, 1, 2}},
      {"a/b", "a\\b", true, 10 + 6 + 17, {0, 1, 2}},
      {"xaxb", "ab", false, 0, {}},
      {"ab", "abc", true, 0, {}},
      {"", "a", true, 0, {}},
      {"a", "", true, 0, {}},
      // Case: exact case earns one more; an upper-case letter inside a word two more.
      {"FooBar", "fb", true, (1 + 8) + (1 + 2), {0, 3}},
      {"fooBar", "fB", true, (1 + 1 + 8) + (1 + 1 + 2), {0, 3}},
      // Positions count characters, not bytes.
      {"\xC3\xA9t\xC3\xA9", "t\xC3\xA9", true, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " / " + c.query);
    FuzzyScore s = ScoreFuzzy(c.target, c.query, c.non_contiguous);
    if (c.target == "\xC3\xA9t\xC3\xA9") {
      EXPECT_GT(s.score, 0);
      EXPECT_THAT(s.positions, ElementsAre(1, 2));
      continue;
    }
    EXPECT_EQ(s.score, c.score);
    EXPECT_EQ(s.positions, c.positions);
  }
}

using Items = std::map<std::string, std::vector<int>>;

std::vector<int> Search(const Context& ctx, std::string_view query, const Items& items,
                        bool fuzzy, int max_items = 0, bool in_order = false) {
  Result<std::vector<int>> r =
      MatchQueryStringWithCancel(ctx, query, items, fuzzy, max_items, in_order);
  EXPECT_TRUE(r.ok()) << r.error().Message();
  return r.ok() ? *r : std::vector<int>{};
}

TEST(MatchQueryStringTest, FuzzyOrderFiltersAndDedup) {
  const Context ctx = Context::Background();
  const Items items = {
      {"src/foo_bar.cc", {1}},
      {"src/fbx.cc", {2}},
      {"src/fbz.cc", {3, 1}},  // item 1 again: returned once
      {"src/other.cc", {4}},   // lacks "b": never scored
      {"src/b/f.cc", {5}},     // letters out of order
  };
  // fbx and fbz tie and sort by key; foo_bar scores lower (longer, split match).
  EXPECT_THAT(Search(ctx, "fb", items, true, 0, true), ElementsAre(2, 3, 1));
  // Without the in-order filter "b/f" is scored too, after the others.
  std::vector<int> any_order = Search(ctx, "fb", items, true);
  EXPECT_EQ(any_order.size(), 4u);
  EXPECT_THAT(Search(ctx, "fb", items, true, 2, true), ElementsAre(2, 3));
  // Separators do not count in the letter filter.
  EXPECT_THAT(Search(ctx, "src/other", items, true, 0, true), ElementsAre(4));
}

TEST(MatchQueryStringTest, SubstringMode) {
  const Context ctx = Context::Background();
  const Items items = {{"alpha", {1}}, {"Alphabet", {2}}, {"beta", {3}}};
  EXPECT_THAT(Search(ctx, "pha", items, false), ElementsAre(2, 1));  // map order
  EXPECT_THAT(Search(ctx, "Alp", items, false), ElementsAre(2));  // case-sensitive
  EXPECT_EQ(Search(ctx, "", items, false).size(), 3u);
}

TEST(MatchQueryStringTest, CancelledContextGivesErrorNotPartialList) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  const Items items = {{"abc", {1}}, {"abd", {2}}};
  for (bool fuzzy : {true, false}) {
    Result<std::vector<int>> r = MatchQueryStringWithCancel(ctx, "ab", items, fuzzy, 0, true);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(Is(r.error(), Canceled));
  }
  std::map<std::string, std::vector<WithPriority<int>>> prio = {{"abc", {{1, 1}}}};
  EXPECT_FALSE(MatchQueryStringWithPriority(ctx, "ab", prio, true, 0).ok());
}

TEST(MatchQueryStringTest, PriorityOrderKeepsSearchOrderAndHighestPriority) {
  const Context ctx = Context::Background();
  std::map<std::string, std::vector<WithPriority<int>>> items = {
      {"abc", {{1, 0}}},
      {"abd", {{2, 5}, {3, 0}}},
      {"xabc", {{1, 9}}},  // item 1 with a higher priority under a weaker key
  };
  Result<std::vector<WithPriority<int>>> r = MatchQueryStringWithPriority(ctx, "ab", items, true, 0);
  ASSERT_TRUE(r.ok()) << r.error().Message();
  std::vector<std::pair<int, int>> got;
  for (const auto& w : *r) got.emplace_back(w.Value, w.Priority);
  EXPECT_THAT(got, ElementsAre(std::pair(1, 9), std::pair(2, 5), std::pair(3, 0)));

  r = MatchQueryStringWithPriority(ctx, "ab", items, true, 2);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->size(), 2u);
}

}  // namespace
}  // namespace hov::utils
