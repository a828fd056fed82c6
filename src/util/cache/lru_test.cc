#include "util/cache/lru.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace hov::lru {
namespace {

using StrCache = Cache<std::string, int>;

// Keys from most to least recently used; empties the cache (without callbacks).
std::vector<std::string> DrainOrder(StrCache& c) {
  c.OnEvicted = nullptr;
  std::vector<std::string> keys;
  while (const auto* e = c.GetOldest()) {
    keys.insert(keys.begin(), e->key);
    c.RemoveOldest();
  }
  return keys;
}

struct Op {
  char kind;  // 'a' add with cost, 'g' get, 'r' remove, 'o' remove oldest
  std::string key;
  int64_t cost = 1;
};

TEST(LRUTest, EvictionTable) {
  struct Case {
    const char* name;
    int64_t max_entries;
    int64_t max_cost;
    std::vector<Op> ops;
    std::vector<std::string> want_order;    // most recently used first
    std::vector<std::string> want_evicted;  // OnEvicted keys in call order
    int64_t want_cost;
  };
  const Case cases[] = {
      {"count limit honours recency", 2, 0,
       {{'a', "a"}, {'a', "b"}, {'g', "a"}, {'a', "c"}}, {"c", "a"}, {"b"}, 2},
      {"cost limit evicts oldest", 0, 10,
       {{'a', "a", 6}, {'a', "b", 6}}, {"b"}, {"a"}, 6},
      {"oversized entry admitted into empty cache, evicted by the next", 0, 10,
       {{'a', "c", 12}, {'a', "d", 1}}, {"d"}, {"c"}, 1},
      {"several evictions for one insertion", 0, 10,
       {{'a', "a", 3}, {'a', "b", 3}, {'a', "c", 3}, {'a', "d", 7}}, {"d", "c"}, {"a", "b"}, 10},
      {"costlier replacement evicts others but never itself", 0, 10,
       {{'a', "a", 3}, {'a', "b", 3}, {'a', "c", 3}, {'a', "a", 9}}, {"a"}, {"b", "c", "a"}, 9},
      {"replacement alone over the limit keeps the only entry", 0, 5,
       {{'a', "a", 1}, {'a', "a", 50}}, {"a"}, {"a"}, 50},
      {"both limits", 3, 10,
       {{'a', "a", 1}, {'a', "b", 1}, {'a', "c", 1}, {'a', "d", 1}, {'a', "e", 8}},
       {"e", "d", "c"}, {"a", "b"}, 10},
      {"negative cost accepted without a cost limit", 0, 0,
       {{'a', "a", 5}, {'a', "b", -3}}, {"b", "a"}, {}, 2},
      {"remove and remove oldest", 0, 0,
       {{'a', "a"}, {'a', "b"}, {'a', "c"}, {'r', "b"}, {'o', ""}, {'r', "zz"}}, {"c"},
       {"b", "a"}, 1},
      {"zero limits mean unlimited", 0, 0,
       {{'a', "a", 100}, {'a', "b", 100}, {'a', "c", 100}}, {"c", "b", "a"}, {}, 300},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    StrCache c;
    c.max_entries_ = tc.max_entries;
    c.max_cost_ = tc.max_cost;
    std::vector<std::string> evicted;
    c.OnEvicted = [&](const std::string& k, int) { evicted.push_back(k); };
    int v = 0;
    for (const auto& op : tc.ops) {
      switch (op.kind) {
        case 'a': c.AddWithCost(op.key, ++v, op.cost); break;
        case 'g': ASSERT_NE(c.Get(op.key), nullptr); break;
        case 'r': c.Remove(op.key); break;
        case 'o': c.RemoveOldest(); break;
      }
    }
    EXPECT_EQ(evicted, tc.want_evicted);
    EXPECT_EQ(c.Cost(), tc.want_cost);
    EXPECT_EQ(c.Len(), static_cast<int64_t>(tc.want_order.size()));
    EXPECT_EQ(DrainOrder(c), tc.want_order);
  }
}

TEST(LRUTest, ReplacementHandsOldValueToCallbackAndKeepsCount) {
  Cache<std::string, std::string> c;
  std::vector<std::pair<std::string, std::string>> evicted;
  c.OnEvicted = [&](const std::string& k, std::string v) { evicted.emplace_back(k, v); };
  c.Add("k", "old");
  c.Add("x", "y");
  c.Add("k", "new");
  EXPECT_EQ(c.Len(), 2);
  ASSERT_EQ(evicted.size(), 1u);
  EXPECT_EQ(evicted[0], std::make_pair(std::string("k"), std::string("old")));
  ASSERT_NE(c.Get("k"), nullptr);
  EXPECT_EQ(*c.Get("k"), "new");
  // The replaced key became the most recently used one.
  EXPECT_EQ(c.GetOldest()->key, "x");
}

TEST(LRUTest, ZeroCacheIsUsable) {
  StrCache c;
  EXPECT_EQ(c.Len(), 0);
  EXPECT_EQ(c.Cost(), 0);
  EXPECT_EQ(c.GetOldest(), nullptr);
  EXPECT_EQ(c.Get("a"), nullptr);
  c.Remove("a");
  c.RemoveOldest();
  c.Add("a", 1);
  const auto* oldest = c.GetOldest();
  ASSERT_NE(oldest, nullptr);
  EXPECT_EQ(oldest->key, "a");
  EXPECT_EQ(oldest->value, 1);
}

TEST(LRUTest, NegativeCostWithCostLimitPanics) {
  StrCache c;
  c.max_cost_ = 10;
  try {
    c.AddWithCost("a", 1, -1);
    FAIL() << "no panic";
  } catch (const Panic& p) {
    EXPECT_NE(std::string(p.what()).find("negative cost: -1"), std::string::npos) << p.what();
  }
  EXPECT_EQ(c.Len(), 0);
}

// An eviction callback that puts the evicted key back while an insertion is making room: the
// insertion must notice the cache changed and continue as a replacement, leaving the index and
// the list consistent.
TEST(LRUTest, CallbackThatChangesTheCacheDuringEviction) {
  StrCache c;
  c.max_entries_ = 2;
  int reinserts = 0;
  c.OnEvicted = [&](const std::string& k, int v) {
    if (k == "a" && reinserts++ == 0) c.Add("c", 100);  // the key being inserted appears
  };
  c.Add("a", 1);
  c.Add("b", 2);
  c.Add("c", 3);  // evicts a; the callback inserts c; the insertion then replaces it
  EXPECT_EQ(c.Len(), 2);
  EXPECT_EQ(c.Cost(), 2);
  EXPECT_EQ(c.GetOldest()->key, "b");
  ASSERT_NE(c.Get("c"), nullptr);
  EXPECT_EQ(*c.Get("c"), 3);
}

}  // namespace
}  // namespace hov::lru
