#include "base/exit/exit.h"

#include <unistd.h>

#include <cstdio>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace hov::base {
namespace {

TEST(ExitDeathTest, RunsHooksInOrderThenExitsWithStatus) {
  EXPECT_EXIT(
      {
        RegisterExitHook([] { std::fputs("first ", stderr); });
        RegisterExitHook([] { std::fputs("second\n", stderr); });
        Exit(3);
      },
      ::testing::ExitedWithCode(3), "first second");
}

TEST(ExitDeathTest, BufferedStandardOutputIsNotLost) {
  // stdout is fully buffered when it is not a terminal; _exit alone would drop this.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        std::setvbuf(stdout, nullptr, _IOFBF, 4096);
        std::fputs("buffered text\n", stdout);
        Exit(0);
      },
      ::testing::ExitedWithCode(0), "buffered text");
}

TEST(ExitDeathTest, HookCallingExitEndsAtOnceWithInnerStatus) {
  EXPECT_EXIT(
      {
        RegisterExitHook([] { Exit(5); });
        RegisterExitHook([] { std::fputs("not reached\n", stderr); });
        Exit(1);
      },
      ::testing::ExitedWithCode(5), ::testing::Not(::testing::HasSubstr("not reached")));
}

}  // namespace
}  // namespace hov::base
