#include "utils/telemetryinterface/client.h"

#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/synchronization/mutex.h"
#include "analytics_pb/analytics.pb.h"
#include "base/errors/panic.h"
#include "experiments/mock.h"
#include "gmock/gmock.h"
#include "google/protobuf/text_format.h"
#include "gtest/gtest.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"
#include "prompt_pb/prompt.pb.h"
#include "testing/fixtures/report_capture.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"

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
  Result<CommandUsageResponse> RecordCommandUsage(const Metadata&, const CommandUsage&) override {
    PanicNow("boom");
  }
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
  testutil::ReportCapture reports;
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
  EXPECT_EQ(reports.Next(),
            "telemetry client *telemetryinterface.FailingClient failed in RecordEvent: a failed");
  EXPECT_EQ(reports.Messages().size(), 1u);
}

TEST(CompositeTest, PanickingMemberBecomesAnErrorAndOthersStillRun) {
  testutil::ReportCapture reports;
  CallLog log;
  auto c = NewCompositeTelemetryClient();
  c->AddClient(std::make_shared<PanickingClient>());
  c->AddClient(std::make_shared<FailingClient>(&log, "after"));
  Error err = c->RecordError(Context::Background(), "type", "msg", "stack");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(),
            "telemetry client *telemetryinterface.PanickingClient panicked in RecordError: boom");
  EXPECT_THAT(log.calls, ElementsAre("after:RecordError"));
  EXPECT_EQ(reports.Next(),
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
  auto trajectory =
      std::make_shared<const pellix_coder::Trajectory>(Parse<pellix_coder::Trajectory>(
          R"(steps { metadata { sensitivity_level: SENSITIVITY_LEVEL_REDACTED }
                     view_file { content: "secret" } })"));
  ASSERT_FALSE(c->RecordNoctraTrajectory(bg, trajectory));
  ASSERT_NE(member->trajectory_, trajectory);
  EXPECT_EQ(member->trajectory_->steps(0).view_file().content(), "");
  EXPECT_EQ(trajectory->steps(0).view_file().content(), "secret");
}

// Writes down the execution metadata it gets, so a swapped or dropped argument shows.
class ExecutionClient : public DummyTelemetryClient {
 public:
  Error RecordNoctraExecutionMetadata(const Context&, const std::string& execution_id,
                                      const std::string& conversation_id,
                                      const std::string& trajectory_id,
                                      const FeatureProviderPtr& provider,
                                      const brm::noctra_pb::SorvaneConfig& config,
                                      const brm::noctra_pb::ExecutorMetadata& md) override {
    provider_ = provider;
    args_ = {execution_id, conversation_id, trajectory_id, config.ShortDebugString(),
             md.ShortDebugString()};
    return Error();
  }

  FeatureProviderPtr provider_;
  std::vector<std::string> args_;
};

class PanickingExecutionClient : public DummyTelemetryClient {
 public:
  Error RecordNoctraExecutionMetadata(const Context&, const std::string&, const std::string&,
                                      const std::string&, const FeatureProviderPtr&,
                                      const brm::noctra_pb::SorvaneConfig&,
                                      const brm::noctra_pb::ExecutorMetadata&) override {
    PanicNow("boom");
  }
};

TEST(CompositeTest, ExecutionMetadataReachesLaterMembersPastAPanicWithItsProvider) {
  testutil::ReportCapture reports;
  const Context bg = Context::Background();
  const auto config = Parse<brm::noctra_pb::SorvaneConfig>(R"(apply_model_default_override: true)");
  const auto md = Parse<brm::noctra_pb::ExecutorMetadata>(
      R"(num_generator_invocations: 3 execution_id: "exec")");
  auto c = NewCompositeTelemetryClient();
  EXPECT_FALSE(c->RecordNoctraExecutionMetadata(bg, "e", "c", "t", nullptr, config, md));
  auto member = std::make_shared<ExecutionClient>();
  c->AddClient(std::make_shared<PanickingExecutionClient>());
  c->AddClient(member);

  FeatureProviderPtr provider = experiments::NewMockFeatureProvider();
  Error err = c->RecordNoctraExecutionMetadata(bg, "e", "c", "t", provider, config, md);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(),
            "telemetry client *telemetryinterface.PanickingExecutionClient "
            "panicked in RecordNoctraExecutionMetadata: boom");
  EXPECT_EQ(member->provider_, provider);
  EXPECT_THAT(member->args_, ElementsAre("e", "c", "t", "apply_model_default_override: true",
                                         R"(num_generator_invocations: 3 execution_id: "exec")"));
  EXPECT_EQ(reports.Next(),
            "telemetry client *telemetryinterface.PanickingExecutionClient failed in "
            "RecordNoctraExecutionMetadata: telemetry client "
            "*telemetryinterface.PanickingExecutionClient panicked in "
            "RecordNoctraExecutionMetadata: boom");

  // Without flags the members get no provider, not an empty stand-in.
  static_cast<void>(c->RecordNoctraExecutionMetadata(bg, "e", "c", "t", nullptr, config, md));
  EXPECT_EQ(member->provider_, nullptr);
}

namespace tc = brm::trevoxa_common_pb;

// One distinct value per argument of the response methods, so a swapped argument shows.
struct UsageArgs {
  tc::Metadata metadata = Parse<tc::Metadata>(R"(ide_name: "ide")");
  brm::prompt_pb::UnifiedPromptComponents components =
      Parse<brm::prompt_pb::UnifiedPromptComponents>(R"(code_diagnostics { message: "diag" })");
  tc::BrindleFillFilterReason filter = Parse<tc::BrindleFillFilterReason>(R"(reason: "far")");
  PromptStageLatencies latencies;
  CompletionsWithLatency completions;
  UsageArgs() {
    latencies.Add()->set_name("stage");
    completions.Add()->mutable_completion()->set_text("text");
  }

  Result<CommandUsageResponse> Usage(Client& c, const tc::BrindleFillFilterReason* f) const {
    CommandUsage usage;
    usage.command = "cmd";
    usage.selection = "sel";
    usage.request_source = tc::COMMAND_REQUEST_SOURCE_TAB_JUMP;
    usage.prompt_id = "pid";
    usage.completion_id = "cid";
    usage.completion = "completion";
    usage.prompt = "prompt";
    usage.model = tc::MODEL_CHAT_20706;
    usage.stop_reason = tc::STOP_REASON_MAX_TOKENS;
    usage.language = tc::LANGUAGE_C;
    usage.provider_source = tc::PROVIDER_SOURCE_BRINDLEFILL;
    usage.prompt_components = &components;
    usage.filter_reason = f;
    usage.prompt_stage_latencies = &latencies;
    usage.trigger_condition = tc::BRINDLEFILL_TRIGGER_CONDITION_TYPING;
    return c.RecordCommandUsage(metadata, usage);
  }
  Result<CompletionsResponse> Completions(Client& c) const {
    return c.RecordCompletions(metadata, completions,
                               {.prompt_id = "pid",
                                .prompt_length = 42,
                                .provider_source = tc::PROVIDER_SOURCE_AUTOCOMPLETE,
                                .path = "a/b.go",
                                .model_tag = "tag"});
  }
};

// Writes down every argument it gets, in order, as text.
class ArgsClient : public DummyTelemetryClient {
 public:
  Result<CommandUsageResponse> RecordCommandUsage(const Metadata& md,
                                                  const CommandUsage& usage) override {
    filter_ = usage.filter_reason;
    args_ = {md.ShortDebugString(),
             usage.command,
             usage.selection,
             tc::CommandRequestSource_Name(usage.request_source),
             usage.prompt_id,
             usage.completion_id,
             usage.completion,
             usage.prompt,
             tc::Model_Name(usage.model),
             tc::StopReason_Name(usage.stop_reason),
             tc::Language_Name(usage.language),
             tc::ProviderSource_Name(usage.provider_source),
             usage.prompt_components->ShortDebugString(),
             usage.filter_reason == nullptr ? "<none>" : usage.filter_reason->ShortDebugString(),
             absl::StrJoin(*usage.prompt_stage_latencies, ",",
                           [](std::string* out, const tc::PromptStageLatency& l) {
                             absl::StrAppend(out, l.ShortDebugString());
                           }),
             tc::BrindlefillTriggerCondition_Name(usage.trigger_condition)};
    return CommandUsageResponse();
  }
  Result<CompletionsResponse> RecordCompletions(const Metadata& md,
                                                const CompletionsWithLatency& completions,
                                                const CompletionsSource& source) override {
    args_ = {md.ShortDebugString(),
             absl::StrCat(completions.size(), ":", completions.Get(0).ShortDebugString()),
             source.prompt_id,
             absl::StrCat(source.prompt_length),
             tc::ProviderSource_Name(source.provider_source),
             source.path,
             source.model_tag};
    return completions_error_ ? Result<CompletionsResponse>(completions_error_)
                              : CompletionsResponse();
  }

  std::vector<std::string> args_;
  const tc::BrindleFillFilterReason* filter_ = nullptr;
  Error completions_error_;
};

TEST(CompositeTest, ResponseMethodsAnswerEmptyResponsesWithoutMembersOrWithTheNoOpClient) {
  const UsageArgs args;
  auto c = NewCompositeTelemetryClient();
  for (int members = 0; members < 2; members++) {
    SCOPED_TRACE(members);
    Result<CommandUsageResponse> usage = args.Usage(*c, &args.filter);
    ASSERT_TRUE(usage.ok()) << usage.error().Message();
    EXPECT_EQ(usage->ByteSizeLong(), 0u);
    Result<CompletionsResponse> completions = args.Completions(*c);
    ASSERT_TRUE(completions.ok()) << completions.error().Message();
    EXPECT_EQ(completions->ByteSizeLong(), 0u);
    c->AddClient(std::make_shared<DummyTelemetryClient>());
  }
}

TEST(CompositeTest, ResponseMethodsPassArgumentsThroughInOrderAndReturnMemberFailures) {
  testutil::ReportCapture reports;
  const UsageArgs args;
  auto c = NewCompositeTelemetryClient();
  auto member = std::make_shared<ArgsClient>();
  c->AddClient(std::make_shared<PanickingClient>());
  c->AddClient(member);

  // The first member panics; the second still gets every argument in its own slot.
  Result<CommandUsageResponse> usage = args.Usage(*c, &args.filter);
  ASSERT_FALSE(usage.ok());
  EXPECT_EQ(usage.error().Message(),
            "telemetry client *telemetryinterface.PanickingClient panicked in "
            "RecordCommandUsage: boom");
  EXPECT_THAT(member->args_,
              ElementsAre(R"(ide_name: "ide")", "cmd", "sel", "COMMAND_REQUEST_SOURCE_TAB_JUMP",
                          "pid", "cid", "completion", "prompt", "MODEL_CHAT_20706",
                          "STOP_REASON_MAX_TOKENS", "LANGUAGE_C", "PROVIDER_SOURCE_BRINDLEFILL",
                          R"(code_diagnostics { message: "diag" })", R"(reason: "far")",
                          R"(name: "stage")", "BRINDLEFILL_TRIGGER_CONDITION_TYPING"));
  EXPECT_EQ(member->filter_, &args.filter);
  EXPECT_EQ(reports.Next(),
            "telemetry client *telemetryinterface.PanickingClient failed in RecordCommandUsage: "
            "telemetry client *telemetryinterface.PanickingClient panicked in "
            "RecordCommandUsage: boom");

  // An absent filter reason stays absent rather than turning into an empty one.
  static_cast<void>(args.Usage(*c, nullptr));
  EXPECT_EQ(member->filter_, nullptr);
  EXPECT_EQ(member->args_[13], "<none>");

  Result<CompletionsResponse> completions = args.Completions(*c);
  ASSERT_TRUE(completions.ok()) << completions.error().Message();
  EXPECT_THAT(member->args_,
              ElementsAre(R"(ide_name: "ide")", R"(1:completion { text: "text" })", "pid", "42",
                          "PROVIDER_SOURCE_AUTOCOMPLETE", "a/b.go", "tag"));

  // A member's own error comes back as the error, not as a response.
  member->completions_error_ = New("upload refused");
  completions = args.Completions(*c);
  ASSERT_FALSE(completions.ok());
  EXPECT_EQ(completions.error().Message(), "upload refused");
  EXPECT_EQ(reports.Next(),
            "telemetry client *telemetryinterface.ArgsClient failed in RecordCompletions: "
            "upload refused");
}

}  // namespace
}  // namespace hov::telemetryinterface
