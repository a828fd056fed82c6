#include "base/velmar/velmar.h"

#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "absl/synchronization/notification.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace hov::velmar {
namespace {

using ::testing::HasSubstr;

// The registry is process-wide and only grows, so each scenario runs in a child process of its
// own (a death test that exits 0) and starts from an empty registry.

TEST(VelmarDeathTest, FlushRunsHandlersNewestFirstAndIsFlushingInsideOnly) {
  EXPECT_EXIT(
      {
        std::string order;
        bool inside = false;
        OnFlush([&] { order += "A"; });
        OnFlush([&] {
          order += "B";
          inside = IsFlushing();
        });
        OnFlush([&] { order += "C"; });
        bool outside = IsFlushing();
        Flush();
        _exit(order == "CBA" && inside && !outside && !IsFlushing() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(VelmarDeathTest, FlushWithTimeoutReportsTheHandlerThatHangs) {
  EXPECT_EXIT(
      {
        static absl::Notification release;
        static bool a_ran = false;
        OnFlush([] { a_ran = true; });
        OnFlush([] { release.WaitForNotification(); });  // B hangs
        OnFlush([] {});                                   // C finishes at once
        auto r = FlushWithTimeout(absl::Milliseconds(200));
        if (!r.second) _exit(10);
        std::string msg = r.second.Message();
        fprintf(stderr, "%s\n", msg.c_str());
        release.Notify();
        r.first->Wait();
        // A is skipped: the deadline passed before B returned.
        _exit(a_ran ? 11 : 0);
      },
      ::testing::ExitedWithCode(0),
      ::testing::AllOf(
          HasSubstr("velmar.FlushWithTimeout: timed out, executing flush handlers exceeded "
                    "200ms (1 flushers remaining), profile:\n"),
          HasSubstr("flusher 2 took "), HasSubstr("flusher 1 is taking "),
          HasSubstr("velmar_test.cc"), ::testing::Not(HasSubstr("flusher 0"))));
}

TEST(VelmarDeathTest, FlushWithTimeoutWithoutOverrunIsNotAnError) {
  EXPECT_EXIT(
      {
        int calls = 0;
        OnFlush([&] { ++calls; });
        OnFlush([&] { ++calls; });
        auto r = FlushWithTimeout(absl::Seconds(10));
        _exit(!r.second && r.first->HasFired() && calls == 2 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A flush whose handlers all say they have no work runs on the caller (so a process that logged
// nothing exits without starting a task); one handler with work, or without a probe, sends the
// whole run to a task of its own.
TEST(VelmarDeathTest, FlushWithTimeoutRunsInPlaceOnlyWhenNoHandlerHasWork) {
  EXPECT_EXIT(
      {
        static std::atomic<bool> has_work{false};
        static std::thread::id ran_on;
        OnFlush([] { ran_on = std::this_thread::get_id(); }, [] { return has_work.load(); });
        OnFlush([] {}, [] { return false; });
        const std::thread::id self = std::this_thread::get_id();
        auto idle = FlushWithTimeout(absl::Seconds(10));
        if (idle.second || !idle.first->HasFired() || ran_on != self) _exit(1);
        has_work = true;
        auto busy = FlushWithTimeout(absl::Seconds(10));
        if (busy.second || ran_on == self) _exit(2);
        has_work = false;
        ran_on = self;
        OnFlush([] {});  // no probe
        auto unprobed = FlushWithTimeout(absl::Seconds(10));
        _exit(!unprobed.second && ran_on != self ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

// A flush that hangs elsewhere keeps the in-place path from waiting on it: the call still
// returns at its limit.
TEST(VelmarDeathTest, FlushWithTimeoutNeverWaitsInPlaceOnAHungFlush) {
  EXPECT_EXIT(
      {
        alarm(10);  // a call that waits on the hung flush ends the child with SIGALRM
        static absl::Notification release;
        OnFlush([] { release.WaitForNotification(); }, [] { return false; });
        std::thread([] { Flush(); }).detach();
        while (!IsFlushing()) std::this_thread::yield();
        auto r = FlushWithTimeout(absl::Milliseconds(100));
        _exit(r.second && !r.first->HasFired() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Two tasks reaching the fatal or exit path together both ask IsFlushing; neither may take the
// other's question for a running flush, or both skip the flush.
TEST(VelmarTest, ConcurrentProbesNeverSeeAFlushThatIsNotRunning) {
  std::atomic<bool> seen{false};
  auto probe = [&] {
    for (int i = 0; i < 200000 && !seen; ++i) {
      if (IsFlushing()) seen = true;
    }
  };
  std::thread a(probe), b(probe);
  a.join();
  b.join();
  EXPECT_FALSE(seen);
}

TEST(VelmarTest, InitFunctionsAreKeptNotRun) {
  bool ran = false;
  size_t before = RegisteredInitFuncsForTesting().size();
  RegisterInit([&] { ran = true; });
  std::vector<InitFunc> inits = RegisteredInitFuncsForTesting();
  ASSERT_EQ(inits.size(), before + 1);
  EXPECT_THAT(inits.back().caller, HasSubstr("InitFunctionsAreKeptNotRun"));
  EXPECT_FALSE(ran);
  EXPECT_FALSE(InitDone());
}

}  // namespace
}  // namespace hov::velmar
