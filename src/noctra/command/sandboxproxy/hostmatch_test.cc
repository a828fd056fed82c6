#include "noctra/command/sandboxproxy/hostmatch.h"

#include <algorithm>
#include <vector>

#include "gtest/gtest.h"
#include "noctra/command/sandboxproxy/authrule.h"
#include "project_pb/tamsel_config.pb.h"

namespace hov::sandboxproxy {
namespace {

TEST(HostMatchTest, HostMatches) {
  struct Case {
    std::string host, pattern;
    bool want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"api.example.com", "*.example.com", true},
           {"a.b.example.com", "*.example.com", true},
           {"example.com", "*.example.com", false},
           {".example.com", "*.example.com", false},
           {"xexample.com", "*.example.com", false},
           {"API.Example.com:8443", "*.example.COM", true},
           {"example.com", "example.com:443", true},
           {"[::1]:80", "::1", true},
           {"[::1]", "::1", false},  // no port: the brackets stay
           {"[::1]", "[::1]", true},
           {"other.com", "example.com", false},
       }) {
    EXPECT_EQ(HostMatches(c.host, c.pattern), c.want) << c.host << " " << c.pattern;
  }
}

TEST(HostMatchTest, RuleSpecificityOrder) {
  std::vector<AuthRule> rules = {
      {.Name = "w-long", .Host = "*.very.long.example.com"},
      {.Name = "b", .Host = "a.com", .Path = "/x"},
      {.Name = "a", .Host = "a.com", .Path = "/x"},
      {.Name = "short", .Host = "a.com"},
      {.Name = "longer-host", .Host = "aa.com"},
      {.Name = "w", .Host = "*.a.com"},
  };
  std::stable_sort(rules.begin(), rules.end(), [](const AuthRule& x, const AuthRule& y) {
    return CompareAuthRuleSpecificity(x, y) < 0;
  });
  std::vector<std::string> names;
  for (const AuthRule& r : rules) names.push_back(r.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"longer-host", "a", "b", "short", "w-long", "w"}));
  EXPECT_EQ(CompareAuthRuleSpecificity(rules[1], rules[1]), 0);
}

TEST(HostMatchTest, ConfigHasAuthForHost) {
  brm::project_pb::TamselConfig config;
  (*config.mutable_auth())["p/x"].add_rules()->set_host("*.example.com");
  (*config.mutable_auth())["p/y"].add_rules()->set_host("other.org");
  EXPECT_TRUE(ConfigHasAuthForHost(&config, "api.example.com"));
  EXPECT_TRUE(ConfigHasAuthForHost(&config, "OTHER.org:443"));
  EXPECT_FALSE(ConfigHasAuthForHost(&config, "example.com"));
  EXPECT_FALSE(ConfigHasAuthForHost(nullptr, "other.org"));
}

}  // namespace
}  // namespace hov::sandboxproxy
