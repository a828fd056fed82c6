#include "noctra/utils/aiagentobs/mcpserver.h"

#include <gtest/gtest.h>

namespace hov::aiagentobs {
namespace {

TEST(IsVelmarBuiltMcpServer, OnlyLocalProgramsUnderReleaseLocations) {
  struct Case {
    const char* command;
    const char* url;
    bool want;
  };
  const Case cases[] = {
      {"/velmar/bin/releases/tool/server", "", true},
      {"/velmar/data/ro/teams/t/server", "", true},
      {"/velmar/data/ro/projects/p/server", "", true},
      {"//velmar/bin/./releases//tool/server", "", true},
      {"/velmar/bin/releases/tool/server", "https://mcp.example.org", false},  // remote
      {"velmar/bin/releases/x", "", false},                                     // relative
      {"/velmar/bin/releases", "", false},
      {"/velmar/bin/releases/", "", false},
      {"/velmar/bin/releases/../../../tmp/x", "", false},  // cleans to /tmp/x
      {"/velmar/bin/releases\\tool", "", false},
      {"/velmar/bin/releasesX/tool", "", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsVelmarBuiltMcpServer(c.command, c.url), c.want) << c.command << " " << c.url;
  }
}

}  // namespace
}  // namespace hov::aiagentobs
