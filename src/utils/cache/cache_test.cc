#include "utils/cache/cache.h"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "absl/synchronization/notification.h"
#include "base/log/vmodule.h"
#include "base/logsink/logsink.h"
#include "gtest/gtest.h"
#include "testing/fixtures/log_capture.h"

namespace hov::cache {
namespace {

HOV_SENTINEL_ERROR(ErrNotApplicable, "admin controls not applicable");

// Waits (without asserting any timing) until cond holds.
template <class F>
void Eventually(F cond) {
  while (!cond()) absl::SleepFor(absl::Milliseconds(1));
}

class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_v_ = log::GetV();
    log::SetV(2);
  }
  void TearDown() override { log::SetV(old_v_); }

  // How many lines of one severity contain text.
  int Count(logsink::Severity sev, std::string_view text) const {
    int n = 0;
    for (const std::string& l : logs_.Lines(sev)) n += l.find(text) != std::string::npos;
    return n;
  }

  // A fetch function counting its calls and answering with next_.
  typename Cache<std::string>::FetchFunc Fetch() {
    return [this](const Context&) -> Result<std::string> {
      ++calls_;
      absl::MutexLock lock(&mu_);
      return next_;
    };
  }
  void Answer(Result<std::string> r) {
    absl::MutexLock lock(&mu_);
    next_ = std::move(r);
  }

  FakeClock clock_;
  testutil::LogCapture logs_;
  int old_v_ = 0;
  std::atomic<int> calls_{0};
  absl::Mutex mu_;
  Result<std::string> next_ = std::string("v1");
};

TEST_F(CacheTest, MissFetchesThenServesFresh) {
  auto c = NewCache<std::string>("availableModels", absl::Minutes(5), Fetch(), WithClock(clock_));
  EXPECT_FALSE(c->GetCached().has_value());
  EXPECT_EQ(*c->Get(Context::Background()), "v1");
  EXPECT_EQ(Count(logsink::Severity::kInfo, "Cache(availableModels): Cache miss"), 1);
  Answer(std::string("v2"));
  EXPECT_EQ(*c->Get(Context::Background()), "v1");
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(Count(logsink::Severity::kInfo, "Returning fresh value from cache"), 1);
  EXPECT_EQ(c->GetCached(), "v1");
}

TEST_F(CacheTest, StaleValueServedWhileOneBackgroundRefreshRuns) {
  absl::Notification started, release;
  auto c = NewCache<std::string>(
      "userInfo", absl::Minutes(5),
      [&](const Context&) -> Result<std::string> {
        ++calls_;
        started.Notify();
        release.WaitForNotification();
        return std::string("new");
      },
      WithClock(clock_));
  // One nanosecond past the freshness period.
  c->SetWithTime("old", clock_.Now() - absl::Minutes(5) - absl::Nanoseconds(1));
  auto peeked = c->Peek();
  ASSERT_TRUE(peeked.has_value());
  EXPECT_EQ(peeked->value, "old");
  EXPECT_FALSE(c->GetCached().has_value());

  EXPECT_EQ(*c->Get(Context::Background()), "old");
  started.WaitForNotification();
  EXPECT_EQ(*c->Get(Context::Background()), "old");  // its task joins the running refresh
  Eventually([&] { return c->RefreshWaiters() == 1; });
  release.Notify();
  Eventually([&] { return c->GetCached() == std::optional<std::string>("new"); });
  EXPECT_EQ(calls_, 1);
}

TEST_F(CacheTest, RecentFailureSuppressesStaleRefresh) {
  auto c = NewCache<std::string>("loadHelmCraftResponse", absl::Minutes(5), Fetch(),
                                 WithClock(clock_));
  c->Set("v0");
  clock_.Advance(absl::Minutes(5) + absl::Seconds(1));
  Answer(New("backend down"));
  EXPECT_FALSE(c->ForceRefresh(Context::Background()).ok());
  EXPECT_EQ(calls_, 1);

  clock_.Advance(absl::Seconds(10));  // failure 10 s old: inside the 30 s window
  logs_.Clear();
  EXPECT_EQ(*c->Get(Context::Background()), "v0");
  EXPECT_EQ(Count(logsink::Severity::kInfo, "triggering background refresh"), 0);

  clock_.Advance(absl::Seconds(21));  // 31 s after the failure
  Answer(std::string("v1"));
  EXPECT_EQ(*c->Get(Context::Background()), "v0");
  EXPECT_EQ(Count(logsink::Severity::kInfo, "triggering background refresh"), 1);
  Eventually([&] { return c->GetCached() == std::optional<std::string>("v1"); });
  EXPECT_EQ(calls_, 2);
}

TEST_F(CacheTest, FailureBackoffOnEmptyCache) {
  auto c = NewCache<std::string>("userInfo", absl::Minutes(5), Fetch(),
                                 WithFailureBackoff(absl::Seconds(10)), WithClock(clock_));
  Error failure = New("unavailable");
  Answer(failure);
  EXPECT_EQ(c->Get(Context::Background()).error(), failure);
  clock_.Advance(absl::Seconds(3));
  Answer(std::string("ok"));
  EXPECT_EQ(c->Get(Context::Background()).error(), failure);  // same error, no fetch
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(*c->ForceRefresh(Context::Background()), "ok");
  EXPECT_EQ(calls_, 2);

  c->Clear();
  Answer(failure);
  EXPECT_FALSE(c->Get(Context::Background()).ok());
  clock_.Advance(absl::Seconds(10));  // back-off over: fetch again
  EXPECT_FALSE(c->Get(Context::Background()).ok());
  EXPECT_EQ(calls_, 4);
}

TEST_F(CacheTest, ConcurrentMissesShareOneFetch) {
  std::shared_ptr<Cache<std::string>> c;
  c = NewCache<std::string>(
      "peopleInfo", absl::Minutes(5),
      [&](const Context&) -> Result<std::string> {
        ++calls_;
        Eventually([&] { return c->RefreshWaiters() == 1; });
        return std::string("shared");
      },
      WithClock(clock_));
  std::string a, b;
  std::thread t1([&] { a = *c->Get(Context::Background()); });
  std::thread t2([&] { b = *c->Get(Context::Background()); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, "shared");
  EXPECT_EQ(b, "shared");
  EXPECT_EQ(calls_, 1);
}

TEST_F(CacheTest, WhatGetsLoggedAndReported) {
  struct Case {
    const char* name;
    Error err;
    Option opt;
    int warnings;
    int reports;  // error-severity lines of the report
  };
  const Option none = [](CacheOptions&) {};
  std::vector<Case> cases = {
      {"plain", New("boom"), none, 1, 1},
      {"benign", New("boom"), WithBenignErrorPredicate([](const Error&) { return true; }), 0, 0},
      {"ignored", Errorf("boom: %w", ErrNotApplicable), WithIgnoredReportErrors({ErrNotApplicable}),
       0, 0},
      {"already_reported", errorreport::WrapWithEventID(New("boom"), "evt-1"), none, 1, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    logs_.Clear();
    Answer(c.err);
    auto cache = NewCache<std::string>("fetchBOSTAdminControls", absl::Minutes(5), Fetch(),
                                       WithClock(clock_), c.opt);
    EXPECT_FALSE(cache->Get(Context::Background()).ok());
    EXPECT_EQ(Count(logsink::Severity::kWarning,
                            "Cache(fetchBOSTAdminControls): Singleflight refresh failed"),
              c.warnings);
    EXPECT_EQ(Count(logsink::Severity::kError, "boom"), c.reports);
    EXPECT_EQ(Count(logsink::Severity::kInfo, "Singleflight refresh not applicable"),
              c.warnings == 0 ? 1 : 0);
  }
}

TEST_F(CacheTest, WithoutFetchFunction) {
  auto c = NewCache<std::string>("authStatus", absl::Minutes(5), nullptr, WithClock(clock_));
  Result<std::string> r = c->Get(Context::Background());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "cache(authStatus): no fetch function configured");
  c->Set("signed-in");
  EXPECT_EQ(c->GetCached(), "signed-in");
  c->Clear();
  EXPECT_FALSE(c->Peek().has_value());
}

}  // namespace
}  // namespace hov::cache
