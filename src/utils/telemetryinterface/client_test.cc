#include "utils/telemetryinterface/client.h"

#include <string>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "base/errors/panic.h"
#include "utils/errorreport/errorreport.h"

namespace hov::telemetryinterface {
namespace {

using ::testing::ElementsAre;

// Members record their calls in one shared log so the order across members shows.
struct CallLog {
  absl::Mutex mu;
  std::vector<std::string> calls;
  void Add(std::string s) {
    absl::MutexLock l(&mu);
    calls.push_back(std::move(s));
  }
};

class FailingClient : public DummyTelemetryClient {
 public:
  FailingClient(CallLog* log, std::string name) : log_(log), name_(std::move(name)) {}
  Error RecordEvent(const Context&, const std::string& event, const StringMap&) override {
    log_->Add(name_ + ":" + event);
    return New(name_ + " failed");
  }
  Error RecordError(const Context&, const std::string&, const std::string&,
                    const std::string&) override {
    log_->Add(name_ + ":RecordError");
    return nullptr;
  }

 private:
  CallLog* log_;
  std::string name_;
};

class PanickingClient : public DummyTelemetryClient {
 public:
  Error RecordError(const Context&, const std::string&, const std::string&,
                    const std::string&) override {
    PanicNow("boom");
  }
};

class Reports {
 public:
  Reports() {
    errorreport::SetGlobalErrorReporter([this](const Context&,
                                               const errorreport::ErrorDetails& d) {
      absl::MutexLock l(&mu_);
      msgs_.push_back(d.Msg);
      return Error();
    });
  }
  ~Reports() { errorreport::SetGlobalErrorReporter(nullptr); }
  std::vector<std::string> WaitFor(size_t n) {
    absl::MutexLock l(&mu_);
    want_ = n;
    mu_.Await(absl::Condition(this, &Reports::Ready));
    return msgs_;
  }
  bool Ready() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return msgs_.size() >= want_; }

 private:
  absl::Mutex mu_;
  std::vector<std::string> msgs_ ABSL_GUARDED_BY(mu_);
  size_t want_ ABSL_GUARDED_BY(mu_) = 0;
};

TEST(CompositeTest, EmptyAndDummyNeverFail) {
  auto c = NewCompositeTelemetryClient();
  const Context bg = Context::Background();
  EXPECT_FALSE(c->RecordEvent(bg, "e", {}));
  EXPECT_FALSE(c->RecordRPCMetadata(bg, "/p", 2, 10));
  EXPECT_FALSE(c->Shutdown());
  c->AddClient(std::make_shared<DummyTelemetryClient>());
  EXPECT_FALSE(c->RecordMonitorSignal(bg, {}));
  EXPECT_FALSE(c->RecordRemoteControlEvent(bg, {}));
}

TEST(CompositeTest, JoinsMemberErrorsAndReportsOncePerTypeAndMethod) {
  Reports reports;
  CallLog log;
  auto c = NewCompositeTelemetryClient();
  c->AddClient(std::make_shared<FailingClient>(&log, "a"));
  c->AddClient(std::make_shared<FailingClient>(&log, "b"));
  const Context bg = Context::Background();

  Error err = c->RecordEvent(bg, "e1", {{"k", "v"}});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "a failed\nb failed");
  Error again = c->RecordEvent(bg, "e2", {});
  EXPECT_EQ(again.Message(), "a failed\nb failed");
  EXPECT_THAT(log.calls, ElementsAre("a:e1", "b:e1", "a:e2", "b:e2"));

  // Both members are of one type: one report for the method, however often it fails.
  std::vector<std::string> msgs = reports.WaitFor(1);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0], "telemetry client *telemetryinterface.FailingClient failed in RecordEvent: "
                     "a failed");
}

TEST(CompositeTest, PanickingMemberBecomesAnErrorAndOthersStillRun) {
  Reports reports;
  CallLog log;
  auto c = NewCompositeTelemetryClient();
  c->AddClient(std::make_shared<PanickingClient>());
  c->AddClient(std::make_shared<FailingClient>(&log, "after"));
  Error err = c->RecordError(Context::Background(), "type", "msg", "stack");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(),
            "telemetry client *telemetryinterface.PanickingClient panicked in RecordError: boom");
  EXPECT_THAT(log.calls, ElementsAre("after:RecordError"));
  EXPECT_EQ(reports.WaitFor(1)[0],
            "telemetry client *telemetryinterface.PanickingClient failed in RecordError: "
            "telemetry client *telemetryinterface.PanickingClient panicked in RecordError: boom");
}

}  // namespace
}  // namespace hov::telemetryinterface
