#include "base/time/time.h"

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/errors/panic.h"
#include "base/sync/sync.h"
#include "base/task/task.h"
#include "base/time/timer_heap.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fixtures/wait.h"

namespace hov {
namespace {

using absl::Milliseconds;
using absl::Seconds;

TEST(TimerHeapTest, MatchesAnOrderedSetUnderRandomPushRemovePop) {
  using time_internal::HeapEntry;
  using time_internal::TimerHeap;
  std::mt19937 rng(7);
  std::vector<HeapEntry> entries(200);
  TimerHeap heap;
  std::set<std::pair<int64_t, uint64_t>> model;  // (when, seq)
  for (int step = 0; step < 5000; ++step) {
    HeapEntry& e = entries[rng() % entries.size()];
    switch (rng() % 3) {
      case 0:
        if (!e.in_heap()) {
          heap.Push(&e, rng() % 50);  // many equal instants: ties must keep insertion order
          model.insert({e.when, e.seq});
        }
        break;
      case 1:
        if (e.in_heap()) model.erase({e.when, e.seq});
        EXPECT_EQ(heap.Remove(&e), model.size() != heap.size());
        break;
      default:
        if (HeapEntry* top = heap.Pop()) {
          ASSERT_FALSE(model.empty());
          EXPECT_EQ(std::make_pair(top->when, top->seq), *model.begin());
          EXPECT_FALSE(top->in_heap());
          model.erase(model.begin());
        } else {
          EXPECT_TRUE(model.empty());
        }
    }
    ASSERT_EQ(heap.size(), model.size());
  }
}

TEST(FakeClockTest, AdvanceFiresDueTimersInDeadlineOrder) {
  FakeClock clock;
  const absl::Time start = clock.Now();
  std::vector<std::pair<int, absl::Duration>> fired;
  for (int s : {3, 1, 2, 7}) {
    clock.AfterFunc(Seconds(s), [&, s] { fired.push_back({s, clock.Now() - start}); });
  }
  Timer t = clock.NewTimer(Milliseconds(1500));
  EXPECT_EQ(clock.PendingTimers(), 5u);

  clock.Advance(Milliseconds(999));
  EXPECT_TRUE(fired.empty());
  EXPECT_EQ(t.C().TryRecv(), std::nullopt);

  clock.Advance(Seconds(4));
  // Each callback saw the clock at its own deadline.
  EXPECT_THAT(fired, testing::ElementsAre(std::pair(1, Seconds(1)), std::pair(2, Seconds(2)),
                                          std::pair(3, Seconds(3))));
  EXPECT_EQ(clock.Now() - start, Milliseconds(4999));
  EXPECT_EQ(t.C().TryRecv(), start + Milliseconds(1500));
  EXPECT_EQ(clock.PendingTimers(), 1u);
}

TEST(FakeClockTest, StopAndResetNeverLeaveStaleValues) {
  FakeClock clock;
  Timer t = clock.NewTimer(Seconds(1));
  EXPECT_TRUE(t.Stop());  // pending
  EXPECT_FALSE(t.Stop());
  clock.Advance(Seconds(2));
  EXPECT_EQ(t.C().TryRecv(), std::nullopt);

  EXPECT_FALSE(t.Reset(Seconds(1)));
  clock.Advance(Seconds(1));
  EXPECT_EQ(t.C().Len(), 1u);
  EXPECT_TRUE(t.Stop());  // fired but not received: the value is discarded
  EXPECT_EQ(t.C().TryRecv(), std::nullopt);

  EXPECT_FALSE(t.Reset(Seconds(5)));
  clock.Advance(Seconds(1));
  EXPECT_TRUE(t.Reset(Seconds(1)));  // re-armed from now
  clock.Advance(Seconds(1));
  EXPECT_EQ(t.C().TryRecv(), clock.Now());

  int runs = 0;
  Timer f = clock.AfterFunc(Seconds(1), [&] { ++runs; });
  clock.Advance(Seconds(1));
  EXPECT_FALSE(f.Stop());  // already ran
  f.Reset(Seconds(1));     // runs it again
  clock.Advance(Seconds(1));
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(f.Reset(Seconds(1)));  // it had run: nothing was pending
  EXPECT_TRUE(f.Stop());
  clock.Advance(Seconds(5));
  EXPECT_EQ(runs, 2);

  // Already due when made: fires at once.
  EXPECT_TRUE(clock.NewTimer(absl::ZeroDuration()).C().TryRecv().has_value());
  clock.AfterFunc(-Seconds(1), [&] { ++runs; });
  EXPECT_EQ(runs, 3);
}

TEST(FakeClockTest, SleepersWakeWhenTheirTimeIsReached) {
  FakeClock clock;
  const absl::Time start = clock.Now();
  auto woke = Channel<std::pair<int, absl::Time>>::Make(2);
  for (int s : {10, 20}) {
    task::Go([&clock, woke, s] {
      clock.Sleep(Seconds(s));
      woke.Send({s, clock.Now()});
    });
  }
  clock.BlockUntilPending(2);
  clock.Advance(Seconds(15));
  std::optional<std::pair<int, absl::Time>> first = testutil::RecvWithin(woke);
  EXPECT_EQ(first->first, 10);
  EXPECT_GE(first->second, start + Seconds(10));
  EXPECT_EQ(woke.TryRecv(), std::nullopt);  // the 20 s sleeper still sleeps
  clock.Advance(Seconds(5));
  EXPECT_EQ(testutil::RecvWithin(woke)->first, 20);
}

TEST(FakeClockTest, TickerDropsTicksWhileBehindAndStops) {
  FakeClock clock;
  const absl::Time start = clock.Now();
  {
    Ticker tk = clock.NewTicker(Seconds(1));
    clock.Advance(Seconds(1));
    EXPECT_EQ(tk.C().TryRecv(), start + Seconds(1));
    clock.Advance(Seconds(3));
    EXPECT_EQ(tk.C().TryRecv(), start + Seconds(2));  // the first tick kept; later ones dropped
    EXPECT_EQ(tk.C().TryRecv(), std::nullopt);
    tk.Reset(Seconds(10));
    clock.Advance(Seconds(9));
    EXPECT_EQ(tk.C().TryRecv(), std::nullopt);
    clock.Advance(Seconds(1));
    EXPECT_EQ(tk.C().TryRecv(), start + Seconds(14));
    EXPECT_EQ(clock.PendingTimers(), 1u);
  }
  EXPECT_EQ(clock.PendingTimers(), 0u);  // destroying the ticker stopped it
  try {
    clock.NewTicker(absl::ZeroDuration());
    ADD_FAILURE() << "no panic";
  } catch (const Panic& p) {
    EXPECT_EQ(p.value(), "non-positive interval for NewTicker");
  }
}

TEST(RealClockTest, TimersAfterFuncAndStop) {
  EXPECT_TRUE(After(Milliseconds(1)).Recv().has_value());

  auto ran = Channel<int64_t>::Make(1);
  AfterFunc(Milliseconds(1), [ran] { ran.Send(task::CurrentID()); });
  EXPECT_NE(testutil::RecvWithin(ran), task::CurrentID());  // runs on a task of its own

  int never = 0;
  Timer t = AfterFunc(absl::Hours(1), [&] { ++never; });
  EXPECT_TRUE(t.Stop());
  Timer u = NewTimer(absl::Hours(1));
  EXPECT_TRUE(u.Reset(Milliseconds(1)));
  EXPECT_TRUE(testutil::RecvWithin(u.C()).has_value());

  // Many timers of various lengths all fire, each exactly once.
  auto fired = Channel<int>::Make(64);
  std::vector<Timer> timers;
  for (int i = 0; i < 50; ++i) {
    timers.push_back(AfterFunc(absl::Microseconds((i * 37) % 500), [fired, i] { fired.Send(i); }));
  }
  std::vector<int> got;
  for (int i = 0; i < 50; ++i) got.push_back(testutil::RecvWithin(fired).value());
  std::sort(got.begin(), got.end());
  for (int i = 0; i < 50; ++i) EXPECT_EQ(got[i], i);
  EXPECT_EQ(never, 0);

  Ticker tk = NewTicker(Milliseconds(1));
  EXPECT_TRUE(testutil::RecvWithin(tk.C()).has_value());
  EXPECT_TRUE(testutil::RecvWithin(tk.C()).has_value());
}

}  // namespace
}  // namespace hov
