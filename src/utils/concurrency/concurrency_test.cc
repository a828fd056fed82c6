#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "absl/synchronization/notification.h"
#include "base/signal/signal.h"
#include "base/sync/channel.h"
#include "base/time/time.h"
#include "gtest/gtest.h"
#include "utils/concurrency/cancel_token.h"
#include "utils/concurrency/debouncer.h"
#include "utils/concurrency/signal_intercept.h"
#include "utils/concurrency/stopwatch.h"
#include "testing/fixtures/wait.h"

namespace hov::utils {
namespace {

TEST(CancelTokenManagerTest, NewerRequestCancelsOlderOne) {
  CancelTokenManager m;
  Context bg = Context::Background();
  Context first = m.StartRequest(7, bg);
  Context other = m.StartRequest(8, bg);
  EXPECT_FALSE(first.Done().HasFired());
  Context second = m.StartRequest(7, bg);
  EXPECT_TRUE(first.Done().HasFired());
  EXPECT_TRUE(Is(first.Err(), Canceled));
  EXPECT_FALSE(second.Done().HasFired());
  EXPECT_FALSE(other.Done().HasFired());

  // Token 0 asks for no cancellation at all.
  auto [parent, cancel] = WithCancel(bg);
  Context z1 = m.StartRequest(0, parent);
  Context z2 = m.StartRequest(0, parent);
  EXPECT_FALSE(z1.Done().HasFired());
  EXPECT_FALSE(z2.Done().HasFired());
  cancel();
  EXPECT_TRUE(z1.Done().HasFired());  // the caller's own context came back
}

TEST(DynamicDebouncerTest, OnlyLatestOfBurstProceeds) {
  FakeClock clock;
  auto d = NewDynamicDebouncer<std::string>(absl::Seconds(10), clock);
  EXPECT_TRUE(d->CanExecute("k"));   // t=0: first call goes at once
  EXPECT_FALSE(d->CanExecute("k"));  // same instant: a duplicate

  clock.Advance(absl::Seconds(1));
  std::atomic<int> at1{-1}, at2{-1};
  std::thread call1([&] { at1 = d->CanExecute("k"); });  // waits until 10 s
  clock.BlockUntilPending(1);
  clock.Advance(absl::Seconds(1));
  std::thread call2([&] { at2 = d->CanExecute("k"); });  // waits until 11 s
  clock.BlockUntilPending(2);

  EXPECT_TRUE(d->CanExecute("other"));  // keys are independent

  clock.Advance(absl::Seconds(8));  // t=10: the call at 1 s wakes, superseded
  call1.join();
  EXPECT_EQ(at1, 0);
  EXPECT_EQ(at2, -1);
  clock.Advance(absl::Seconds(1));  // t=11: the call at 2 s wakes, still the latest
  call2.join();
  EXPECT_EQ(at2, 1);
}

TEST(DynamicDebouncerTest, CustomInterval) {
  FakeClock clock;
  DynamicDebouncer<std::string> d(absl::Milliseconds(500), clock);
  d.SetCustomDebounceTime("k", absl::Milliseconds(100));
  EXPECT_EQ(d.GetDebounceTime("k"), absl::Milliseconds(100));
  EXPECT_EQ(d.GetDebounceTime("j"), absl::Milliseconds(500));
  // The custom interval decides how long the next call waits: at 150 ms the
  // 100 ms window is over, so the call goes without sleeping.
  EXPECT_TRUE(d.CanExecute("k"));
  clock.Advance(absl::Milliseconds(150));
  EXPECT_TRUE(d.CanExecute("k"));
  d.SetCustomDebounceTime("k", absl::ZeroDuration());
  EXPECT_EQ(d.GetDebounceTime("k"), absl::Milliseconds(500));
}

TEST(StopwatchTest, LapsAndElapsed) {
  FakeClock clock;
  Stopwatch s = NewStopwatch(WithStopwatchClock(clock));
  EXPECT_EQ(s.Lap(), absl::ZeroDuration());
  clock.Advance(absl::Seconds(2));
  EXPECT_EQ(s.Lap(), absl::Seconds(2));
  clock.Advance(absl::Seconds(3));
  EXPECT_EQ(s.Lap(), absl::Seconds(3));
  EXPECT_EQ(s.Elapsed(), absl::Seconds(5));
  s.Reset();
  EXPECT_EQ(s.Elapsed(), absl::ZeroDuration());
}

TEST(InterceptSigintAndSigtermTest, FirstSignalOnlyAndProcessSurvives) {
  std::atomic<int> calls{0};
  std::atomic<int> seen{0};
  absl::Notification handled;
  InterceptSigintAndSigterm([&](int sig) {
    seen = sig;
    calls.fetch_add(1);
    handled.Notify();
  });
  ASSERT_EQ(kill(getpid(), SIGINT), 0);
  handled.WaitForNotification();
  EXPECT_EQ(seen, SIGINT);

  // A second subscriber tells us when the next signal has been dispatched.
  Channel<int> probe = Channel<int>::Make(1);
  signal::Notify(probe, {SIGTERM});
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  EXPECT_EQ(testutil::RecvWithin(probe), SIGTERM);
  signal::Stop(probe);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace hov::utils
