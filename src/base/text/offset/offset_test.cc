#include "base/text/offset/offset.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/strfmt/strfmt.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace hov::offset {
namespace {

TEST(RangeTest, OverlapIntersectUnion) {
  struct Case {
    Range r, o;
    bool overlaps;
    std::optional<Range> intersect, uni;
  };
  const Case cases[] = {
      {{2, 5}, {5, 7}, false, std::nullopt, std::nullopt},  // touching
      {{2, 2}, {2, 2}, false, std::nullopt, std::nullopt},  // empty overlaps nothing
      {{2, 2}, {0, 9}, false, std::nullopt, std::nullopt},
      {{2, 6}, {4, 9}, true, Range{4, 6}, Range{2, 9}},
      {{0, 9}, {3, 4}, true, Range{3, 4}, Range{0, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r.String() + " " + c.o.String());
    EXPECT_EQ(c.r.Overlaps(c.o), c.overlaps);
    EXPECT_EQ(c.o.Overlaps(c.r), c.overlaps);
    EXPECT_EQ(c.r.Intersect(c.o), c.intersect);
    EXPECT_EQ(c.r.Union(c.o), c.uni);
  }
  EXPECT_TRUE((Range{2, 5}).Contains(5));
  EXPECT_FALSE((Range{2, 5}).Contains(6));
  EXPECT_TRUE((Range{2, 5}).ContainsRange({5, 5}));
  EXPECT_FALSE((Range{2, 5}).ContainsRange({1, 3}));
}

TEST(RangeTest, OrderTextAndShift) {
  std::vector<Range> v = {{3, 4}, {1, 9}, {1, 2}};
  std::sort(v.begin(), v.end(), [](const Range& a, const Range& b) { return a.Less(b); });
  EXPECT_EQ(v, (std::vector<Range>{{1, 9}, {1, 2}, {3, 4}}));
  EXPECT_EQ((Range{1, 9}).Compare({1, 2}), -1);
  EXPECT_EQ((Range{1, 2}).Compare({1, 9}), 1);
  EXPECT_EQ((Range{3, 4}).Compare({3, 4}), 0);
  EXPECT_EQ((Range{3, 4}).Shift(-2), (Range{1, 2}));
  EXPECT_EQ(Sprintf("%v", Range{1, 20}), "(1, 20)");
  EXPECT_EQ(NewRange(0, 0), (Range{0, 0}));
}

TEST(RangeDeathTest, InvalidRangeStopsTheProcess) {
  EXPECT_DEATH(NewRange(5, 4), "invalid range: \\[5, 4\\)");
  EXPECT_DEATH(NewRange(-1, 4), "invalid range: \\[-1, 4\\)");
}

}  // namespace
}  // namespace hov::offset
