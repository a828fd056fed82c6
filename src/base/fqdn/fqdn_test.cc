#include "base/fqdn/fqdn.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "gtest/gtest.h"
#include "testing/fixtures/temp_dir.h"

namespace hov::fqdn {
namespace {

TEST(FqdnTest, HostsFileLookups) {
  testutil::TempDir tmp("fqdn_test");
  std::string hosts = tmp.Join("hosts");
  std::ofstream(hosts) << "127.0.0.1\tlocalhost\n"
                          "# 10.0.0.9 commented.example.org commented\n"
                          "10.0.0.1 box box.corp.example.com   # trailing comment\n"
                          "10.0.0.2 Mixed\n"
                          "10.0.0.3 mixed.CASE.example\n"
                          "10.0.0.4 twice\n"
                          "10.0.0.5 twice\n"
                          "10.0.0.5 twice.second.example\n"
                          "10.0.0.6 bad bad_.ex!ample.com good.example.com\n"
                          "::0001 six\n"
                          "::1 six.example.net\n"
                          "not-an-ip ghost ghost.example.com\n";
  const std::pair<const char*, const char*> cases[] = {
      {"box", "box.corp.example.com"},          // the longer name of the same address
      {"BOX", "box.corp.example.com"},          // hosts names match without case
      {"absent", "absent"},                     // unknown: the bare name, no network
      {"localhost", "localhost"},               // only dotless names for its address
      {"mixed", "mixed"},                       // address has no dotted name
      {"twice", "twice.second.example"},        // second address answers
      {"bad", "bad"},                           // malformed reverse names fail the lookup
      {"six", "six.example.net"},               // IPv6 literals compare canonically
      {"ghost", "ghost"},                       // lines with bad addresses are ignored
      {"10.0.0.1", "box.corp.example.com"},     // an address literal looks itself up
  };
  for (const auto& [host, want] : cases) {
    EXPECT_EQ(FqdnFromHostsFile(host, hosts), want) << host;
  }
  EXPECT_EQ(FqdnFromHostsFile("box", tmp.Join("missing")), "box");
}

TEST(FqdnTest, LocalResolverAnswersWithoutError) {
  auto [name, err] = FqdnFromLocalResolver();
  EXPECT_FALSE(err);
  char buf[256] = {};
  ASSERT_EQ(gethostname(buf, sizeof buf - 1), 0);
  // Either the bare host name or a longer dotted form of it from the hosts file.
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(name.find('.') == std::string::npos ? name : name.substr(0, name.find('.')),
            std::string(buf).substr(0, std::string(buf).find('.')));
}

}  // namespace
}  // namespace hov::fqdn
