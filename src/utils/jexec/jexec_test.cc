#include "utils/jexec/jexec.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "absl/strings/str_split.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace hov::jexec {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> out = absl::StrSplit(s, '\n', absl::SkipEmpty());
  return out;
}

TEST(JexecTest, InheritedEnvironmentGetsPWDOfWorkingDirectory) {
  setenv("JEXEC_TEST_MARK", "inherited", 1);
  setenv("PWD", "/somewhere/stale", 1);
  Cmd cmd = HostCommand("env");
  EXPECT_TRUE(cmd.host);
  cmd.Dir = "/tmp";
  std::vector<std::string> env = cmd.Environ();
  EXPECT_FALSE(cmd.Env.has_value());  // Environ changes nothing
  Result<std::string> out = cmd.Output();
  ASSERT_TRUE(out.ok()) << out.error().Message();
  std::vector<std::string> lines = Lines(*out);
  EXPECT_EQ(lines, env);  // what Start sets is what Environ said
  EXPECT_THAT(lines, Contains("JEXEC_TEST_MARK=inherited"));
  EXPECT_THAT(lines, Contains("PWD=/tmp"));
  EXPECT_THAT(lines, Not(Contains("PWD=/somewhere/stale")));
}

TEST(JexecTest, OwnEnvironmentUsedExactlyWithLastDuplicateWinning) {
  Cmd cmd = CommandContext(Context::Background(), "env");
  EXPECT_FALSE(cmd.host);
  cmd.Dir = "/tmp";
  cmd.Env = std::vector<std::string>{"A=1", "B=2", "A=3"};
  Result<std::string> out = cmd.Output();
  ASSERT_TRUE(out.ok()) << out.error().Message();
  EXPECT_THAT(Lines(*out), ElementsAre("B=2", "A=3"));
}

TEST(JexecTest, ContextEndsProcess) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  Cmd cmd = HostCommandContext(ctx, "sleep", {"60"});
  ASSERT_FALSE(cmd.Start());
  cancel();
  Error err = cmd.Wait();
  const auto* exit = As<exec::ExitError>(err);
  ASSERT_NE(exit, nullptr) << err.Message();
  EXPECT_EQ(exit->Signal(), SIGKILL);
}

}  // namespace
}  // namespace hov::jexec
