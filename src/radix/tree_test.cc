#include "radix/tree.h"

#include <map>
#include <random>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace hov::radix {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Optional;

Tree<std::string, int> StringTree() {
  return NewTree<std::string, int>(
      [](const std::string& k, std::string&) { return std::string_view(k); },
      [](std::string_view b) { return std::string(b); });
}

std::vector<std::string> KeysOf(const Tree<std::string, int>& t) {
  std::vector<std::string> out;
  t.Keys()([&](const std::string& k) { out.push_back(k); });
  return out;
}

TEST(TreeTest, InsertSearchDeleteContract) {
  auto t = StringTree();
  EXPECT_EQ(t.Size(), 0u);
  EXPECT_EQ(t.Insert("a", 1), std::nullopt);
  EXPECT_THAT(t.Insert("a", 2), Optional(1));  // replaced: old value, size unchanged
  EXPECT_EQ(t.Size(), 1u);
  EXPECT_THAT(t.Search("a"), Optional(2));
  EXPECT_EQ(t.Search("b"), std::nullopt);
  EXPECT_EQ(t.Delete("b"), std::nullopt);
  EXPECT_FALSE(t.ContainsKey("ab"));
  EXPECT_THAT(t.Delete("a"), Optional(2));
  EXPECT_EQ(t.Size(), 0u);
  EXPECT_FALSE(t.ContainsKey("a"));

  // The empty key is a key like any other, and copies share entries.
  auto copy = t;
  copy.Insert("", 7);
  EXPECT_THAT(t.Search(""), Optional(7));
}

TEST(TreeTest, WalksFollowByteOrderWithPrefixesFirst) {
  auto t = StringTree();
  // Bytes >= 0x80 sort after ASCII (unsigned order), and "a" before everything it prefixes.
  for (const char* k : {"b", "a/b/c", "ab", "\xc3\xa9", "a", "a/b", "a/", "A"}) t.Insert(k, 0);
  EXPECT_THAT(KeysOf(t), ElementsAre("A", "a", "a/", "a/b", "a/b/c", "ab", "b", "\xc3\xa9"));

  std::vector<std::string> reversed;
  t.ForEach([&](const Node<std::string, int>& n) {
    reversed.emplace_back(n.KeyBytes());
    return true;
  }, TraversalOptions{.reverse = true});
  EXPECT_THAT(reversed, ElementsAre("\xc3\xa9", "b", "ab", "a/b/c", "a/b", "a/", "a", "A"));
}

TEST(TreeTest, ConsumerStopsWalk) {
  auto t = StringTree();
  for (const char* k : {"x", "y", "z"}) t.Insert(k, 1);
  int seen = 0;
  t.All()([&](const std::string&, const int&) { return ++seen < 1; });
  EXPECT_EQ(seen, 1);
  // A sequence may be run again and sees the entries present then.
  t.Delete("x");
  seen = 0;
  t.Values()([&](const int&) { ++seen; return true; });
  EXPECT_EQ(seen, 2);

  auto empty = StringTree();
  empty.Nodes()([&](const Node<std::string, int>&) { ADD_FAILURE(); return true; });
}

TEST(TreeTest, PrefixWalk) {
  auto t = StringTree();
  for (const char* k : {"file:///a", "file:///a/b", "file:///a/b/c", "file:///ab", "file:///b"}) {
    t.Insert(k, 0);
  }
  struct Case {
    std::string prefix;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"file:///a/", {"file:///a/b", "file:///a/b/c"}},
      {"file:///a", {"file:///a", "file:///a/b", "file:///a/b/c", "file:///ab"}},
      {"file:///a/b/c", {"file:///a/b/c"}},
      {"file:///a/b/cd", {}},  // runs past the last key
      {"file:///c", {}},
      {"file:", {"file:///a", "file:///a/b", "file:///a/b/c", "file:///ab", "file:///b"}},
      {"", {"file:///a", "file:///a/b", "file:///a/b/c", "file:///ab", "file:///b"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    t.ForEachPrefixRaw(c.prefix, [&](const Node<std::string, int>& n) {
      got.push_back(n.Key());
      return true;
    }, {});
    EXPECT_THAT(got, ElementsAreArray(c.want)) << c.prefix;
  }
}

// Random inserts and deletes over a small alphabet force edge splits and re-merges; the tree
// must always agree with an ordinary ordered map (whose std::string order is byte order).
TEST(TreeTest, AgreesWithOrderedMapUnderRandomChanges) {
  std::mt19937 rng(42);
  auto t = StringTree();
  std::map<std::string, int> model;
  auto random_key = [&] {
    std::string k;
    const int len = std::uniform_int_distribution<int>(0, 6)(rng);
    for (int i = 0; i < len; ++i) k.push_back("ab/\xff"[rng() % 4]);
    return k;
  };
  for (int step = 0; step < 20000; ++step) {
    const std::string k = random_key();
    if (rng() % 3 == 0) {
      auto it = model.find(k);
      std::optional<int> want;
      if (it != model.end()) {
        want = it->second;
        model.erase(it);
      }
      ASSERT_EQ(t.Delete(k), want) << k;
    } else {
      auto it = model.find(k);
      std::optional<int> want;
      if (it != model.end()) want = it->second;
      ASSERT_EQ(t.Insert(k, step), want) << k;
      model[k] = step;
    }
    ASSERT_EQ(t.Size(), model.size());
    if (step % 500 == 0) {
      std::vector<std::string> want_keys;
      for (const auto& [key, v] : model) want_keys.push_back(key);
      ASSERT_EQ(KeysOf(t), want_keys);
      for (const auto& [key, v] : model) ASSERT_THAT(t.Search(key), Optional(v));
      // A prefix walk is the model's range of keys that start with the prefix.
      const std::string p = random_key();
      std::vector<std::string> want_prefixed;
      for (auto it = model.lower_bound(p); it != model.end() && it->first.starts_with(p); ++it) {
        want_prefixed.push_back(it->first);
      }
      std::vector<std::string> got;
      t.ForEachPrefixRaw(p, [&](const Node<std::string, int>& n) {
        got.emplace_back(n.KeyBytes());
        return true;
      }, {});
      ASSERT_EQ(got, want_prefixed) << p;
    }
  }
}

}  // namespace
}  // namespace hov::radix
