#include "radix/uri_tree.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace hov::radix {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using fs::Uri;

std::vector<std::string> Below(const UriTree<int>& t, const std::string& dir) {
  std::vector<std::string> out;
  t.ForEachUriInDir(Uri(dir), [&](const UriNode<int>& n) {
    out.push_back(n.Key().String());
    return true;
  });
  return out;
}

TEST(UriTreeTest, DirectoryWalkFindsExactlyTheDescendants) {
  UriTree<int> t;
  for (const char* u : {"file:///a", "file:///a/b", "file:///a/b/c", "file:///ab", "file:///a/",
                        "file:///A/x", "file:///a%20b/x", "file:///b"}) {
    t.Insert(Uri(u), 1);
  }
  struct Case {
    std::string dir;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      // Neither the directory's own entry, nor its text plus "/", nor the sibling "ab".
      {"file:///a", {"file:///a/b", "file:///a/b/c"}},
      {"file:///a/", {"file:///a/b", "file:///a/b/c"}},  // no second slash added
      {"file:///a/b", {"file:///a/b/c"}},
      {"file:///a/b/c", {}},
      // Byte-exact: other letter case and other escaping are other keys.
      {"file:///A", {"file:///A/x"}},
      {"file:///a b", {}},
      // The root of the file system is below nothing but holds everything.
      // ("%" sorts before "/").
      {"file://", {"file:///A/x", "file:///a", "file:///a%20b/x", "file:///a/", "file:///a/b",
                   "file:///a/b/c", "file:///ab", "file:///b"}},
  };
  for (const Case& c : cases) EXPECT_THAT(Below(t, c.dir), ElementsAreArray(c.want)) << c.dir;

  EXPECT_TRUE(t.HasSomePathForDirectory(Uri("file:///a")));
  EXPECT_FALSE(t.HasSomePathForDirectory(Uri("file:///a/b/c")));  // only its own entry
  EXPECT_FALSE(t.HasSomePathForDirectory(Uri("file:///c")));

  // The callback's false ends the walk.
  int calls = 0;
  t.ForEachUriInDir(Uri("file:///a"), [&](const UriNode<int>&) { return ++calls > 5; });
  EXPECT_EQ(calls, 1);
}

TEST(UriTreeTest, DeepDescendantMakesDirectoryNonEmpty) {
  UriTree<int> t;
  t.Insert(Uri("file:///w"), 0);
  EXPECT_FALSE(t.HasSomePathForDirectory(Uri("file:///w")));
  t.Insert(Uri("file:///w/x/y/z.txt"), 0);
  EXPECT_TRUE(t.HasSomePathForDirectory(Uri("file:///w")));
  EXPECT_TRUE(t.HasSomePathForDirectory(Uri("file:///w/x/")));
  t.Delete(Uri("file:///w/x/y/z.txt"));
  EXPECT_FALSE(t.HasSomePathForDirectory(Uri("file:///w")));
}

TEST(UriSetTest, InsertCollapsesDuplicates) {
  EXPECT_EQ(NewUriSet().Size(), 0u);
  UriSet s = NewUriSet(Uri("file:///b"), Uri("file:///a"), Uri("file:///b"));
  EXPECT_EQ(s.Size(), 2u);
  s.Insert(Uri("file:///a"));
  std::vector<std::string> keys;
  s.Keys()([&](const Uri& u) { keys.push_back(u.String()); });
  EXPECT_THAT(keys, ElementsAre("file:///a", "file:///b"));
  EXPECT_TRUE(s.ContainsKey(Uri("file:///a")));
  EXPECT_FALSE(s.ContainsKey(Uri("FILE:///a")));
}

}  // namespace
}  // namespace hov::radix
