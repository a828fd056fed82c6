#include "base/log/vmodule.h"

#include <string>

#include "base/log/log.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace hov::log {
namespace {

TEST(GlobTest, Table) {
  struct Case {
    std::string pattern, name;
    bool want;
  } cases[] = {
      {"serv*", "server", true},     {"serv*", "service", true},  {"serv*", "serv", true},
      {"*", "", true},               {"**", "", true},            {"", "", true},
      {"", "a", false},              {"a", "", false},            {"?", "a", true},
      {"?", "", false},              {"s?rver", "server", true},  {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},    {"*/log", "x/y/log", true},  {"[ab]", "a", false},
      {"[ab]", "[ab]", true},        {"a\\*", "a\\x", true},      {"a\\*", "ax", false},
      {"*c", "abc", true},           {"*c", "abd", false},        {"x*", "y", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FilepathMatchNativeCompatible(c.pattern, c.name), c.want)
        << c.pattern << " vs " << c.name;
  }
}

TEST(ParseVModuleTest, RefusesBadItemsAndKeepsPreviousPatterns) {
  ASSERT_FALSE(SetVModule("keep=4"));
  for (const char* bad : {"foo", "foo=", "=2", "foo=x", "a=1=2", "a=1,b", "a=99999999999"}) {
    Error err = SetVModule(bad);
    ASSERT_TRUE(err) << bad;
    EXPECT_EQ(err.Message(), "syntax error: expect comma-separated list of filename=N");
  }
  EXPECT_EQ(VModuleString(), "keep=4");
  ASSERT_FALSE(SetVModule(",a=-1,,b/c*=+2,"));
  EXPECT_EQ(VModuleString(), "a=-1,b/c*=2");
  Result<std::vector<ModulePat>> pats = ParseVModule("srv=1,a/b=2,s?v=3");
  ASSERT_TRUE(pats.ok());
  EXPECT_TRUE((*pats)[0].literal);
  EXPECT_FALSE((*pats)[0].full);
  EXPECT_TRUE((*pats)[1].literal);
  EXPECT_TRUE((*pats)[1].full);
  EXPECT_FALSE((*pats)[2].literal);
  ASSERT_FALSE(SetVModule(""));
  EXPECT_EQ(internal::g_module_length.load(), 0);
}

TEST(VModuleTest, LevelsPerFileTable) {
  struct Case {
    std::string vmodule;
    std::string file;
    int v;
    Level level;
    bool want;
  } cases[] = {
      {"", "src/app/server.cc", 0, 1, false},
      {"", "src/app/server.cc", 1, 1, true},
      {"server=2", "src/app/server.cc", 0, 2, true},
      {"server=2", "src/app/server.cc", 0, 3, false},
      {"server=2", "src/app/servers.cc", 0, 1, false},
      {"server=2", "src/app/server.h", 0, 2, true},
      {"serv*=1", "src/app/service.cc", 0, 1, true},
      {"ser*=1,server=3", "src/app/server.cc", 0, 2, false},  // first match wins
      {"server=3,ser*=1", "src/app/server.cc", 0, 2, true},
      {"app/*=2", "src/app/server.cc", 0, 2, false},  // full patterns see "velmar3/" + path
      {"velmar3/src/app/*=2", "src/app/server.cc", 0, 2, true},
      {"*/app/server=2", "src/app/server.cc", 0, 2, true},
      {"velmar3/src/app/server=2", "src/app/server.cc", 0, 2, true},
      {"other=5", "src/app/server.cc", 3, 3, true},  // no match: the global level
      {"server=0", "src/app/server.cc", 3, 1, false},  // a rule can also lower it
  };
  for (const Case& c : cases) {
    SetV(c.v);
    ASSERT_FALSE(SetVModule(c.vmodule));
    // Each case uses its own call-site key: the file text is the key's address.
    std::string file = c.file;
    bool got = internal::g_module_length.load() == 0
                   ? GetV() >= c.level
                   : VEnabledSlow(c.level, file.c_str(), 10);
    EXPECT_EQ(got, c.want) << c.vmodule << " " << c.file << " v=" << c.v << " level=" << c.level;
  }
  SetV(0);
  ASSERT_FALSE(SetVModule(""));
}

bool VHere(Level level) { return static_cast<bool>(V(level)); }

TEST(VModuleTest, CachedCallSitesSeeFlagChanges) {
  ASSERT_FALSE(SetVModule("other=1"));
  EXPECT_FALSE(VHere(1));  // cached: no rule for this file, global 0
  SetV(1);
  EXPECT_TRUE(VHere(1));
  ASSERT_FALSE(SetVModule("vmodule_test=0"));
  EXPECT_FALSE(VHere(1));
  ASSERT_FALSE(SetVModule("vmodule_test=5,other=1"));
  EXPECT_TRUE(VHere(5));
  SetV(0);
  ASSERT_FALSE(SetVModule(""));
  EXPECT_FALSE(VHere(1));
}

TEST(TraceLocationsTest, SyntaxAndErrors) {
  struct Case {
    std::string in;
    std::string err;
  } cases[] = {
      {"server:42", "syntax error: expect file.go:234"},
      {"server.go:-1", "negative value for line"},
      {"server.go:x", "syntax error: expect file.go:234"},
      {"server.go:1:2", "syntax error: expect file.go:234"},
      {"a.cc:1,server:42", "syntax error: expect file.go:234"},
  };
  ASSERT_FALSE(SetTraceLocations("keep.cc:1"));
  for (const Case& c : cases) {
    Error err = SetTraceLocations(c.in);
    ASSERT_TRUE(err) << c.in;
    EXPECT_EQ(err.Message(), c.err) << c.in;
  }
  EXPECT_EQ(TraceLocationsString(), "keep.cc:1");
  ASSERT_FALSE(SetTraceLocations(",server.go:42,,"));
  EXPECT_TRUE(MatchTraceLocation("/any/dir/server.go", 42));
  EXPECT_TRUE(MatchTraceLocation("server.go", 42));
  EXPECT_FALSE(MatchTraceLocation("/any/dir/server.go", 43));
  EXPECT_FALSE(MatchTraceLocation("/any/dir/xserver.go", 42));
  ASSERT_FALSE(SetTraceLocations(""));
  EXPECT_FALSE(MatchTraceLocation("server.go", 42));
}

}  // namespace
}  // namespace hov::log
