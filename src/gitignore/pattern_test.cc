#include "gitignore/pattern.h"

#include <string>
#include <vector>

#include "gitignore/gitconfig.h"
#include "gtest/gtest.h"

namespace hov::gitignore {
namespace {

TEST(MatchNameTest, WildcardsClassesAndEscapes) {
  struct Case {
    const char* pattern;
    const char* name;
    bool want;
  };
  const Case cases[] = {
      {"*.log", "a.log", true},      {"*.log", "a.log.txt", false},
      {"a*b*c", "aXbYc", true},      {"a*b*c", "aXbY", false},
      {"?.md", "x.md", true},        {"?.md", "xy.md", false},
      {"[ab]c", "bc", true},         {"[!ab]c", "bc", false},
      {"[^ab]c", "zc", true},        {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},       {"[]]x", "]x", true},
      {"[[:digit:]]z", "7z", true},  {"[[:digit:]]z", "az", false},
      {"\\*", "*", true},            {"\\*", "a", false},
      {"[ab", "a", false},  // unterminated class: never matches
      {"x\\", "x", false},  // dangling escape
      {"**", "anything", true},      {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchName(c.pattern, c.name), c.want) << c.pattern << " vs " << c.name;
  }
}

TEST(GitConfigTest, SubsectionsCaseAndLastValue) {
  Result<GitConfig> cfg = ParseGitConfig(
      "# comment\n"
      "[submodule \"lib/a\"]\n"
      "\tPath = lib/a ; trailing comment\n"
      "\turl = \"https://x/a.git\"\n"
      "[core]\n"
      "  bare\n"
      "[submodule \"lib/a\"]\n"
      "\tpath = \"lib/a2\"\n"
      "[Submodule \"q\\\"uote\"]\n"
      "\tpath = one \\\n"
      "two\n");
  ASSERT_TRUE(cfg.ok()) << cfg.error().Message();
  ASSERT_EQ(cfg->sections.size(), 3u);
  EXPECT_EQ(cfg->sections[0].subsection, "lib/a");
  EXPECT_EQ(LastOptionValue(cfg->sections[0], "PATH"), "lib/a2");
  EXPECT_EQ(LastOptionValue(cfg->sections[0], "url"), "https://x/a.git");
  EXPECT_EQ(LastOptionValue(cfg->sections[1], "bare"), "true");
  EXPECT_EQ(cfg->sections[2].name, "submodule");
  EXPECT_EQ(cfg->sections[2].subsection, "q\"uote");
  EXPECT_EQ(LastOptionValue(cfg->sections[2], "path"), "one two");

  for (const char* bad : {"key = v\n", "[sec\n", "[s \"x]\n", "[s]\nv = \"open\n"}) {
    EXPECT_FALSE(ParseGitConfig(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace hov::gitignore
