#include "fs/walk/glob.h"

#include <string>
#include <vector>

#include "testing/fs/temp_dir_test.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace hov::fs {
namespace {

using ::testing::ElementsAreArray;

TEST(MatchTest, Table) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
    bool bad = false;
  };
  const Case cases[] = {
      {"abc", "abc", true},
      {"*", "abc", true},
      {"*c", "abc", true},
      {"a*", "a", true},
      {"a*", "ab/c", false},  // "*" never crosses "/"
      {"a*/b", "abc/b", true},
      {"a*/b", "a/c/b", false},
      {"a*b*c*d*e*/f", "axbxcxdxe/f", true},
      {"a*b*c*d*e*/f", "axbxcxdxexxx/fff", false},
      {"a*b?c*x", "abxbbxdbxebxczzx", true},
      {"a*b?c*x", "abxbbxdbxebxczzy", false},
      {"ab[c]", "abc", true},
      {"ab[b-d]", "abc", true},
      {"ab[e-g]", "abc", false},
      {"ab[^c]", "abc", false},
      {"ab[^e-g]", "abc", true},
      {"a?b", "a☺b", true},  // "?" is one character, not one byte
      {"a[^a]b", "a☺b", true},
      {"a?b", "a/b", false},
      {"a\\*b", "a*b", true},
      {"a\\*b", "ab", false},
      {"[\\]a]", "]", true},
      {"[\\-]", "-", true},
      {"[x\\-]", "z", false},
      {"*x", "xxx", true},
      {"[", "a", false, true},
      {"[^", "a", false, true},
      {"[^bc", "a", false, true},
      {"a[", "a", false, true},
      {"a[", "ab", false, true},
      {"a[", "x", false, true},  // malformed even where an earlier part fails
      {"[]a]", "]", false, true},
      {"[-]", "-", false, true},
      {"[x-]", "x", false, true},
      {"[a-b-c]", "a", false, true},
      {"\\", "a", false, true},
      {"*x\\", "xxx", false, true},
  };
  for (const Case& c : cases) {
    Result<bool> got = Match(c.pattern, c.name);
    if (c.bad) {
      ASSERT_FALSE(got.ok()) << c.pattern << " " << c.name;
      EXPECT_TRUE(Is(got.error(), ErrBadPattern));
    } else {
      ASSERT_TRUE(got.ok()) << c.pattern << " " << c.name;
      EXPECT_EQ(*got, c.match) << c.pattern << " " << c.name;
    }
  }
}

class GlobTest : public testutil::TempDirTest {};

TEST_F(GlobTest, MatchesBelowDirectory) {
  for (const char* f : {"a.txt", "b.txt", "c.md", "d/x/1.txt", "d/y/2.txt", "d/y/3.md", "e/x/4"}) {
    Write(f);
  }
  const Path dir = root_;
  struct Case {
    std::string pattern;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"*.txt", {"a.txt", "b.txt"}},
      {"[ab].*", {"a.txt", "b.txt"}},
      {"*/*/*.txt", {"d/x/1.txt", "d/y/2.txt"}},
      {"?/x", {"d/x", "e/x"}},
      {"d/y/*", {"d/y/2.txt", "d/y/3.md"}},
      {"c.md", {"c.md"}},  // literal, exists
      {"nope.md", {}},     // literal, missing
      {"*.go", {}},
      {"d/missing/*", {}},  // unreadable directories are skipped
      // Patterns never leave the directory, whatever their literal parts say.
      {"../*", {}},
      {"d/../*.txt", {}},
      {"./a.txt", {}},
      {"/a.txt", {}},
  };
  for (const Case& c : cases) {
    Result<std::vector<RelativePath>> got = Glob(ctx_, dir.Join("."), c.pattern);
    ASSERT_TRUE(got.ok()) << c.pattern << ": " << got.error().Message();
    std::vector<std::string> texts;
    for (const RelativePath& r : *got) texts.push_back(r.String());
    EXPECT_THAT(texts, ElementsAreArray(c.want)) << c.pattern;
  }
  // A literal ".." that would name a sibling of the directory is refused too.
  Write("sibling.txt");
  EXPECT_TRUE(Glob(ctx_, root_.Join("d"), "../sibling.txt")->empty());

  Result<std::vector<RelativePath>> bad = Glob(ctx_, dir, "d/[");
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(Is(bad.error(), ErrBadPattern));
  EXPECT_EQ(bad.error().Message(), "syntax error in pattern");
}

}  // namespace
}  // namespace hov::fs
