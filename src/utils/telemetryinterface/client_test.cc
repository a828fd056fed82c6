#include "utils/telemetryinterface/client.h"

#include <string>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "base/errors/panic.h"
#include "google/protobuf/text_format.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"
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

// Keeps what the composite handed over, to show what leaves the process.
class CapturingClient : public DummyTelemetryClient {
 public:
  Error RecordNoctraTrajectoryStep(const Context&, const std::string&,
                                   const pellix_coder::Step& step, int64_t,
                                   brm::noctra_pb::NoctraTrajectoryType,
                                   const TrajectoryReferences&, const std::string&) override {
    step_ = step;
    return Error();
  }
  Error RecordNoctraGeneratorMetadata(const Context&, const std::string&, const std::string&,
                                      const brm::noctra_pb::NoctraStepGeneratorMetadata& md,
                                      int64_t, int64_t, bool) override {
    metadata_ = md;
    return Error();
  }
  Error RecordNoctraTrajectory(const Context&, TrajectoryPtr trajectory) override {
    trajectory_ = std::move(trajectory);
    trajectory_calls_++;
    return Error();
  }

  pellix_coder::Step step_;
  brm::noctra_pb::NoctraStepGeneratorMetadata metadata_;
  TrajectoryPtr trajectory_;
  int trajectory_calls_ = 0;
};

template <class T>
T Parse(const std::string& text) {
  T m;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &m)) << text;
  return m;
}

TEST(CompositeTest, MembersSeeRedactedCopiesAndCallersKeepTheirMessages) {
  auto c = NewCompositeTelemetryClient();
  auto member = std::make_shared<CapturingClient>();
  c->AddClient(member);
  const Context bg = Context::Background();

  const auto step = Parse<pellix_coder::Step>(
      R"(metadata { sensitivity_level: SENSITIVITY_LEVEL_REDACTED }
         view_file { content: "secret" num_lines: 3 })");
  ASSERT_FALSE(c->RecordNoctraTrajectoryStep(bg, "s", step, 0, {}, {}, ""));
  EXPECT_EQ(member->step_.view_file().content(), "");
  EXPECT_EQ(member->step_.view_file().num_lines(), 3u);
  EXPECT_EQ(step.view_file().content(), "secret");

  const auto standard = Parse<pellix_coder::Step>(
      R"(metadata { sensitivity_level: SENSITIVITY_LEVEL_STANDARD } view_file { content: "ok" })");
  ASSERT_FALSE(c->RecordNoctraTrajectoryStep(bg, "s", standard, 0, {}, {}, ""));
  EXPECT_EQ(member->step_.view_file().content(), "ok");

  const auto marked = Parse<brm::noctra_pb::NoctraStepGeneratorMetadata>(
      R"(sensitivity_level: SENSITIVITY_LEVEL_STANDARD
         chat_model { system_prompt: "sys"
                      message_prompts { prompt: "hi" telemetry_redacted: true } })");
  ASSERT_FALSE(c->RecordNoctraGeneratorMetadata(bg, "a", "b", marked, 1, 2, false));
  EXPECT_EQ(member->metadata_.chat_model().message_prompts(0).prompt(),
            "[REDACTED: telemetry opt-out]");
  EXPECT_EQ(member->metadata_.chat_model().system_prompt(), "sys");
  EXPECT_EQ(marked.chat_model().message_prompts(0).prompt(), "hi");

  const auto restricted = Parse<brm::noctra_pb::NoctraStepGeneratorMetadata>(
      R"(sensitivity_level: SENSITIVITY_LEVEL_RESTRICTED chat_model { system_prompt: "sys" })");
  ASSERT_FALSE(c->RecordNoctraGeneratorMetadata(bg, "a", "b", restricted, 1, 2, false));
  EXPECT_EQ(member->metadata_.chat_model().system_prompt(), "");
  EXPECT_EQ(restricted.chat_model().system_prompt(), "sys");

  ASSERT_FALSE(c->RecordNoctraTrajectory(bg, nullptr));
  EXPECT_EQ(member->trajectory_calls_, 1);
  EXPECT_EQ(member->trajectory_, nullptr);
  auto trajectory = std::make_shared<const pellix_coder::Trajectory>(
      Parse<pellix_coder::Trajectory>(
          R"(steps { metadata { sensitivity_level: SENSITIVITY_LEVEL_REDACTED }
                     view_file { content: "secret" } })"));
  ASSERT_FALSE(c->RecordNoctraTrajectory(bg, trajectory));
  ASSERT_NE(member->trajectory_, trajectory);
  EXPECT_EQ(member->trajectory_->steps(0).view_file().content(), "");
  EXPECT_EQ(trajectory->steps(0).view_file().content(), "secret");
}

}  // namespace
}  // namespace hov::telemetryinterface
