#include "util/time/retry.h"

#include <thread>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "base/log/vmodule.h"
#include "base/time/time.h"
#include "context/detach/detach.h"
#include "util/time/ctxlog.h"
#include "gtest/gtest.h"
#include "util/time/backoff.h"
#include "testing/fixtures/wait.h"

namespace hov {
namespace {

using absl::Milliseconds;
using absl::Seconds;

TEST(BackoffTest, Table) {
  constexpr uint64_t kHalf = uint64_t{1} << 52;          // u = 0.5
  constexpr uint64_t kAlmostOne = (uint64_t{1} << 53) - 1;  // u just below 1
  struct Case {
    const char* name;
    timeutil::RandExpBackoff b;
    int64_t retries;
    uint64_t bits;
    absl::Duration want;
  };
  const Case cases[] = {
      {"no retries, no range: the base", {Seconds(1), Seconds(10), 2, 0}, 0, kHalf, Seconds(1)},
      {"grows by the factor", {Seconds(1), Seconds(10), 2, 0}, 3, kHalf, Seconds(8)},
      {"capped at the maximum", {Seconds(1), Seconds(10), 2, 0}, 5, 0, Seconds(10)},
      {"range shortens by u*range", {Seconds(1), Seconds(100), 2, 0.4}, 3, kHalf,
       Milliseconds(6400)},
      {"u = 0 keeps the full delay", {Seconds(1), Seconds(100), 2, 0.4}, 3, 0, Seconds(8)},
      {"never below the base", {Seconds(1), Seconds(10), 2, 0.4}, 0, kAlmostOne, Seconds(1)},
      {"truncated to whole nanoseconds", {absl::Nanoseconds(3), Seconds(1), 1.5, 0}, 1, 0,
       absl::Nanoseconds(4)},
      {"factor 1.3 for two retries", {Milliseconds(100), Seconds(10), 1.3, 0}, 2, 0,
       absl::Nanoseconds(169000000)},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(tc.b.BackoffWithBits(tc.retries, tc.bits), tc.want) << tc.name;
  }
}

// Drives WithPolicy's waits with a fake clock and records every delay it asks for.
class RetryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = timeutil::ReplaceRandomSourceForTesting([] { return uint64_t{0}; });
  }

  Context WithFakeTimers(const Context& ctx) {
    return retry::WithTimeAfter(ctx, [this](absl::Duration d) {
      {
        absl::MutexLock lock(&mu_);
        delays_.push_back(d);
      }
      return clock_.After(d);
    });
  }

  // Lets `n` waits pass, one at a time.
  void PassWaits(int n) {
    for (int i = 0; i < n; ++i) {
      clock_.BlockUntilPending(1);
      absl::Duration d;
      {
        absl::MutexLock lock(&mu_);
        d = delays_.back();
      }
      clock_.Advance(d);
    }
  }

  std::vector<absl::Duration> Delays() {
    absl::MutexLock lock(&mu_);
    return delays_;
  }

  FakeClock clock_;
  absl::Mutex mu_;
  std::vector<absl::Duration> delays_;
  HookRestorer source_;
};

TEST_F(RetryFixture, BudgetCountsAttemptsAndWrapsTheLastError) {
  Error failure = New("flaky");
  int calls = 0;
  Error result;
  retry::Policy policy{nullptr, Milliseconds(100), Seconds(1), 3};
  std::thread t([&] {
    result = retry::WithPolicy(WithFakeTimers(Context::Background()), policy, [&] {
      ++calls;
      return failure;
    });
  });
  PassWaits(2);
  t.join();
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(result.Message(), "retry budget exhausted (3 attempts): flaky");
  EXPECT_TRUE(Is(result, failure));
  EXPECT_EQ(Delays(),
            (std::vector<absl::Duration>{Milliseconds(100), absl::Nanoseconds(130000000)}));
}

TEST_F(RetryFixture, UnlimitedBudgetRetriesUntilSuccess) {
  int calls = 0;
  Error result = New("unset");
  retry::Policy policy{nullptr, Milliseconds(300), Milliseconds(500), 0};
  std::thread t([&] {
    result = retry::WithPolicy(WithFakeTimers(Context::Background()), policy, [&] {
      return ++calls < 5 ? New("again") : Error();
    });
  });
  PassWaits(4);
  t.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(calls, 5);
  // Exponential growth stops at the maximum.
  EXPECT_EQ(Delays(), (std::vector<absl::Duration>{Milliseconds(300), Milliseconds(390),
                                                   Milliseconds(500), Milliseconds(500)}));
}

TEST_F(RetryFixture, NonRetryableErrorReturnsAtOnceUnchanged) {
  Error fatal = New("fatal");
  int calls = 0;
  retry::Policy policy{[&](const Error& e) { return !Is(e, fatal); }, Milliseconds(1),
                       Milliseconds(2), 0};
  Error result = retry::WithPolicy(WithFakeTimers(Context::Background()), policy, [&] {
    ++calls;
    return fatal;
  });
  EXPECT_EQ(result, fatal);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(Delays().empty());
}

TEST_F(RetryFixture, DelayBoundsAreRepaired) {
  // Base 0 becomes 1ns; a maximum below the base is raised to it.
  for (auto [base, max, want] : {std::tuple{absl::ZeroDuration(), absl::ZeroDuration(),
                                            absl::Nanoseconds(1)},
                                 std::tuple{Seconds(2), Seconds(1), Seconds(2)}}) {
    delays_.clear();
    retry::Policy policy{nullptr, base, max, 3};
    std::thread t([&] {
      (void)retry::WithPolicy(WithFakeTimers(Context::Background()), policy,
                              [] { return New("x"); });
    });
    PassWaits(2);
    t.join();
    EXPECT_EQ(Delays(), (std::vector<absl::Duration>{want, want}));
  }
}

TEST_F(RetryFixture, CancellingDuringAWaitEndsAtOnce) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  int calls = 0;
  Error result;
  retry::Policy policy{nullptr, Seconds(30), Seconds(60), 0};
  std::thread t([&, ctx = ctx] {
    result = retry::WithPolicy(WithFakeTimers(ctx), policy, [&] {
      ++calls;
      return New("x");
    });
  });
  clock_.BlockUntilPending(1);
  cancel();
  t.join();
  EXPECT_TRUE(Is(result, Canceled));
  EXPECT_EQ(calls, 1);
}

class RecordingLogger final : public ctxlog::Logger {
 public:
  void Log(const ctxlog::LogInfo& info) override {
    // The line's context holds this logger: keeping it would make a cycle that is never freed.
    ctxlog::LogInfo line = info;
    line.current_context = Context::Background();
    absl::MutexLock lock(&mu);
    lines.push_back(std::move(line));
  }
  absl::Mutex mu;
  std::vector<ctxlog::LogInfo> lines;
};

// At verbosity 1 each failed attempt is reported, attributed to the code that called
// WithPolicy, also to loggers carried by the context and through detached tasks.
TEST_F(RetryFixture, ProgressLinesReachContextLoggers) {
  log::SetV(1);
  auto first = std::make_shared<RecordingLogger>();
  auto second = std::make_shared<RecordingLogger>();
  Context ctx = ctxlog::WithLogger(Context::Background(), first);
  ctx = ctxlog::WithLogger(ctx, second);
  ctx = ctxlog::WithQuieting(ctx, true);  // quiets the process log only
  Error result;
  detach::Task task = detach::RunDetached(ctx, [&](const Context& d) {
    retry::Policy policy{nullptr, Milliseconds(1), Milliseconds(1), 2};
    result = retry::WithPolicy(WithFakeTimers(d), policy, [] { return New("boom"); });
  });
  PassWaits(1);
  ASSERT_TRUE(testutil::Fires(task.Finished()));
  log::SetV(0);
  EXPECT_EQ(result.Message(), "retry budget exhausted (2 attempts): boom");
  for (auto* l : {first.get(), second.get()}) {
    absl::MutexLock lock(&l->mu);
    ASSERT_EQ(l->lines.size(), 2u);
    EXPECT_EQ(l->lines[0].RawMessage, "call failed on attempt 0 with err=boom, retrying.");
    EXPECT_EQ(l->lines[1].RawMessage, "call failed on attempt 1 with err=boom, retrying.");
    EXPECT_EQ(l->lines[0].Message, l->lines[0].RawMessage);  // no header fragments here
    EXPECT_EQ(l->lines[0].Severity, "INFO");
    EXPECT_EQ(l->lines[0].File, "src/util/time/retry_test.cc");
  }
}

TEST(RetryRealClockTest, WaitsOnTheRealTimerWithoutAFakeOne) {
  int calls = 0;
  retry::Policy policy{nullptr, absl::Microseconds(1), absl::Microseconds(2), 0};
  Error result = retry::WithPolicy(Context::Background(), policy,
                                   [&] { return ++calls < 3 ? New("x") : Error(); });
  EXPECT_FALSE(result);
  EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace hov
