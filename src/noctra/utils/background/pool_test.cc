#include "noctra/utils/background/pool.h"

#include <atomic>
#include <thread>

#include "absl/strings/str_split.h"
#include "base/sync/event.h"
#include "base/time/time.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fixtures/wait.h"

namespace hov::background {
namespace {

using ::testing::HasSubstr;

TEST(PoolTest, TaskContextIsCutOffFromCallerAndCancelledThroughHandle) {
  auto pool = NewPool();
  auto [parent, cancel_parent] = WithCancel(Context::Background());
  Event saw_parent_cancel, done;
  Error err_after_parent, err_after_cancel;
  Task t = pool->Launch(parent, [&](const Context& ctx) {
    saw_parent_cancel.Wait();
    err_after_parent = ctx.Err();
    ctx.Done().Wait();
    err_after_cancel = ctx.Err();
  });
  cancel_parent();
  saw_parent_cancel.Fire();
  EXPECT_FALSE(t.Finished().WaitFor(absl::Milliseconds(20)));
  t.Cancel();
  ASSERT_TRUE(testutil::Fires(t.Finished()));
  EXPECT_FALSE(err_after_parent);
  EXPECT_TRUE(Is(err_after_cancel, Canceled));
  EXPECT_FALSE(pool->AwaitIdle(Context::Background()));
}

TEST(PoolTest, ClosedPoolRunsFunctionWithCancelledContextAndDoesNotTrackIt) {
  // Both a closed pool and a pool never made by NewPool behave this way.
  for (bool closed_by_close : {true, false}) {
    std::shared_ptr<Pool> pool = closed_by_close ? NewPool() : std::make_shared<Pool>();
    if (closed_by_close) pool->Close();
    Event release;
    Error seen;
    Task t = pool->Launch(Context::Background(), [&](const Context& ctx) {
      seen = ctx.Err();
      release.Wait();
    });
    // The task is still running, yet the pool counts nothing.
    EXPECT_FALSE(pool->AwaitIdle(Context::Background()));
    release.Fire();
    t.Finished().Wait();
    EXPECT_TRUE(Is(seen, Canceled)) << closed_by_close;
  }
}

TEST(PoolTest, AwaitIdleWaitsForTasksLaunchedMeanwhile) {
  auto pool = NewPool();
  std::atomic<int> finished{0};
  Event gate;
  pool->Launch(Context::Background(), [&](const Context&) {
    gate.Wait();
    pool->Launch(Context::Background(), [&](const Context&) {
      absl::SleepFor(absl::Milliseconds(30));
      finished++;
    });
    finished++;
  });
  std::thread opener([&] {
    absl::SleepFor(absl::Milliseconds(10));
    gate.Fire();
  });
  EXPECT_FALSE(pool->AwaitIdle(Context::Background()));
  EXPECT_EQ(finished.load(), 2);
  opener.join();
}

TEST(PoolTest, AwaitIdleReturnsContextErrorWhileTasksKeepRunning) {
  auto pool = NewPool();
  Task t = pool->Launch(Context::Background(), [](const Context& ctx) { ctx.Done().Wait(); });
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  EXPECT_TRUE(Is(pool->AwaitIdle(ctx), Canceled));
  EXPECT_FALSE(t.Finished().HasFired());
  pool->Close();
  EXPECT_TRUE(t.Finished().HasFired());
}

TEST(PoolTest, AfterFunctionsRunOnceAndStopReportsWhetherTheyWereKeptFromRunning) {
  auto pool = NewPool();
  Task t = pool->Launch(Context::Background(), [](const Context& ctx) { ctx.Done().Wait(); });
  std::atomic<int> runs{0}, stopped_runs{0};
  Event ran;
  t.AfterFunc([&] {
    runs++;
    ran.Fire();
  });
  auto stop = t.AfterFunc([&] { stopped_runs++; });
  EXPECT_TRUE(stop());
  EXPECT_FALSE(stop());

  t.Cancel();
  t.Cancel();
  ASSERT_TRUE(testutil::Fires(ran));
  ASSERT_TRUE(testutil::Fires(t.Finished()));  // the task's own clean-up cancels it once more

  Event late;
  auto late_stop = t.AfterFunc([&] { late.Fire(); });
  ASSERT_TRUE(testutil::Fires(late));
  EXPECT_FALSE(late_stop());
  absl::SleepFor(absl::Milliseconds(20));
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(stopped_runs.load(), 0);
}

TEST(PoolTest, CallbacksMayCallBackIntoTheTask) {
  auto pool = NewPool();
  Task t = pool->Launch(Context::Background(), [](const Context& ctx) { ctx.Done().Wait(); });
  Event nested;
  t.AfterFunc([&] {
    t.Cancel();
    t.AfterFunc([&] { nested.Fire(); });
  });
  t.Cancel();
  ASSERT_TRUE(testutil::Fires(nested));
  ASSERT_TRUE(testutil::Fires(t.Finished()));
}

TEST(PoolTest, CloseWithoutLimitCancelsAndWaitsForEveryTask) {
  auto pool = NewPool();
  std::atomic<int> finished{0};
  for (int i = 0; i < 4; ++i) {
    pool->Launch(Context::Background(), [&](const Context& ctx) {
      ctx.Done().Wait();
      absl::SleepFor(absl::Milliseconds(5));
      finished++;
    });
  }
  pool->Close();
  EXPECT_EQ(finished.load(), 4);
}


[[gnu::noinline]] Task LaunchFromDepth(Pool& pool, int depth) {
  if (depth > 0) {
    Task t = LaunchFromDepth(pool, depth - 1);
    asm volatile("" ::: "memory");  // keeps the recursion a real call
    return t;
  }
  return pool.Launch(Context::Background(), [](const Context&) {});
}

TEST(PoolTest, StartStackNamesTheNearestFiveFrames) {
  auto pool = NewPool();
  Task t = LaunchFromDepth(*pool, 8);
  ASSERT_TRUE(testutil::Fires(t.Finished()));
  std::vector<std::string> lines = absl::StrSplit(t.StartStack(), '\n', absl::SkipEmpty());
  ASSERT_EQ(lines.size(), 5u);
  for (const std::string& line : lines) {
    EXPECT_THAT(line, testing::MatchesRegex(
                          R"(hov::background::\(anonymous namespace\)::LaunchFromDepth\(\) )"
                          R"(\[pool_test\.cc:[0-9]+\])"));
  }
}

TEST(PoolTest, BaseNameOfStackFiles) {
  struct Case {
    std::string_view path, want;
  } cases[] = {{"", "."}, {"///", "/"}, {"/", "/"}, {"a/b/c.cc", "c.cc"}, {"c.cc", "c.cc"},
               {"a/b/", "b"}};
  for (const Case& c : cases) EXPECT_EQ(internal::BaseName(c.path), c.want) << c.path;
}

TEST(PoolDeathTest, CloseOverLimitEndsProcessNamingUnfinishedTasks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        FakeClock clock;
        auto pool = NewPool();
        pool->clock = &clock;
        pool->max_close_time_ = absl::Seconds(90);
        pool->Launch(Context::Background(), [](const Context&) { Event().Wait(); });
        std::thread advancer([&] {
          clock.BlockUntilPending(1);
          clock.Advance(absl::Seconds(90));
        });
        advancer.detach();
        pool->Close();
      },
      "Pool close took more than 1m30s. 1 unfinished tasks:\n\nTask 0:\n"
      ".*CloseOverLimitEndsProcessNamingUnfinishedTasks.*\\(\\) \\[pool_test.cc:[0-9]+\\]");
}

}  // namespace
}  // namespace hov::background
