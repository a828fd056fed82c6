#include "noctra/utils/userinput/userinput.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "absl/time/clock.h"
#include "base/logsink/logsink.h"
#include "base/sync/waitgroup.h"
#include "base/task/task.h"
#include "google/protobuf/text_format.h"
#include "gtest/gtest.h"
#include "noctra/utils/engineerrors/errors.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"
#include "testing/fixtures/log_capture.h"
#include "testing/fixtures/wait.h"

namespace hov::noctra::utils {
namespace {

namespace pb = ::brm::noctra_pb;

template <class M>
M Text(const std::string& text) {
  M m;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &m)) << text;
  return m;
}

// A writable trajectory "traj-1" of conversation "conv-1" with n running steps.
std::shared_ptr<Trajectory> NewTraj(int n, std::string id = "traj-1") {
  pellix_coder::Trajectory t;
  t.set_trajectory_id(std::move(id));
  t.set_sorvane_id("conv-1");
  for (int i = 0; i < n; ++i) t.add_steps()->set_status(pb::NOCTRA_STEP_STATUS_RUNNING);
  return NewTrajectoryFromProto(t);
}

SorvaneUserInteraction Answer(std::string traj, int step, std::string tag) {
  SorvaneUserInteraction a;
  a.set_trajectory_id(std::move(traj));
  a.set_step_index(step);
  a.mutable_elicitation()->set_action("accept");
  a.mutable_elicitation()->set_content_json(std::move(tag));
  return a;
}

// Waits (without asserting any timing) until cond holds.
template <class F>
void Eventually(F cond) {
  while (!cond()) absl::SleepFor(absl::Milliseconds(1));
}

TEST(UserInputRouterTest, RegistrationAndRoutingErrors) {
  UserInputRouter router;
  ASSERT_FALSE(router.RegisterInput(3, "t"));
  // A second registration fails and leaves the first usable.
  Error dup = router.RegisterInput(3, "t");
  ASSERT_TRUE(dup);
  EXPECT_EQ(dup.Message(), "input already registered for step 3");
  // Same index, other trajectory: its own key.
  EXPECT_FALSE(router.RegisterInput(3, "u"));

  Error unknown = router.SendInput(Answer("t", 4, ""));
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown.Message(), "input not registered for step 4");
  Result<SorvaneUserInteraction> not_waiting = router.WaitForInput(Context::Background(), 4, "t");
  ASSERT_FALSE(not_waiting.ok());
  EXPECT_EQ(not_waiting.error().Message(), "input not registered for step 4");

  // Two answers before the first is taken: the second is refused, the first arrives intact.
  ASSERT_FALSE(router.SendInput(Answer("t", 3, "first")));
  Error full = router.SendInput(Answer("t", 3, "second"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full.Message(), "interaction channel is full");
  Result<SorvaneUserInteraction> got = router.WaitForInput(Context::Background(), 3, "t");
  ASSERT_TRUE(got.ok()) << got.error().Message();
  EXPECT_EQ(got->elicitation().content_json(), "first");

  // Unregistering drops a pending answer with the queue; a new registration starts empty.
  ASSERT_FALSE(router.SendInput(Answer("u", 3, "late")));
  router.UnregisterInput(3, "u");
  EXPECT_EQ(router.SendInput(Answer("u", 3, "")).Message(), "input not registered for step 3");
  ASSERT_FALSE(router.RegisterInput(3, "u"));
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  Result<SorvaneUserInteraction> empty = router.WaitForInput(ctx, 3, "u");
  ASSERT_FALSE(empty.ok());
  EXPECT_TRUE(Is(empty.error(), Canceled));
}

TEST(UserInputRouterTest, ManyWaitersAnsweredFromOtherTasks) {
  constexpr int kTrajs = 4;
  constexpr int kSteps = 16;
  auto router = NewUserInputRouter();
  for (int t = 0; t < kTrajs; ++t) {
    for (int s = 0; s < kSteps; ++s) {
      ASSERT_FALSE(router->RegisterInput(s, "traj-" + std::to_string(t)));
    }
  }
  absl::Mutex mu;
  std::vector<std::string> mismatches;
  WaitGroup waiters;
  waiters.Add(kTrajs * kSteps);
  for (int t = 0; t < kTrajs; ++t) {
    for (int s = 0; s < kSteps; ++s) {
      task::Go([&, t, s] {
        const std::string traj = "traj-" + std::to_string(t);
        Result<SorvaneUserInteraction> got = router->WaitForInput(Context::Background(), s, traj);
        const std::string want = traj + "/" + std::to_string(s);
        if (!got.ok() || got->elicitation().content_json() != want) {
          absl::MutexLock l(&mu);
          mismatches.push_back(want);
        }
        waiters.Done();
      });
    }
  }
  // One sender task per trajectory, answering in reverse order while the waiters block.
  WaitGroup senders;
  senders.Add(kTrajs);
  std::atomic<int> send_errors{0};
  for (int t = 0; t < kTrajs; ++t) {
    task::Go([&, t] {
      const std::string traj = "traj-" + std::to_string(t);
      for (int s = kSteps - 1; s >= 0; --s) {
        if (router->SendInput(Answer(traj, s, traj + "/" + std::to_string(s)))) ++send_errors;
      }
      senders.Done();
    });
  }
  ASSERT_TRUE(testutil::Drains(senders));
  ASSERT_TRUE(testutil::Drains(waiters));
  EXPECT_EQ(send_errors.load(), 0);
  EXPECT_TRUE(mismatches.empty()) << mismatches.front();
}

TEST(UserInputRouterTest, CancelEndsOnlyThatWait) {
  auto router = NewUserInputRouter();
  ASSERT_FALSE(router->RegisterInput(0, "t"));
  ASSERT_FALSE(router->RegisterInput(1, "t"));
  auto [ctx, cancel] = WithCancel(Context::Background());
  Result<SorvaneUserInteraction> canceled = New("not run");
  Result<SorvaneUserInteraction> answered = New("not run");
  WaitGroup wg;
  wg.Add(2);
  task::Go([&] {
    canceled = router->WaitForInput(ctx, 0, "t");
    wg.Done();
  });
  task::Go([&] {
    answered = router->WaitForInput(Context::Background(), 1, "t");
    wg.Done();
  });
  cancel();
  ASSERT_FALSE(router->SendInput(Answer("t", 1, "one")));
  ASSERT_TRUE(testutil::Drains(wg));
  ASSERT_FALSE(canceled.ok());
  EXPECT_TRUE(Is(canceled.error(), Canceled));
  ASSERT_TRUE(answered.ok());
  EXPECT_EQ(answered->elicitation().content_json(), "one");
}

const RequestedInteraction kPermissionRequest =
    Text<RequestedInteraction>("permission { suggested_persist_pattern: \"ls *\" }");

TEST(UserInputInteractionRequesterTest, WaitsForTheRoutedAnswer) {
  auto traj = NewTraj(3);
  auto router = NewUserInputRouter();
  auto requester =
      NewUserInputInteractionRequester(traj, router, pb::AUTO_INTERACTION_BEHAVIOR_UNSPECIFIED);

  Result<InteractionResult> result = New("not run");
  WaitGroup wg;
  wg.Add(1);
  task::Go([&] {
    result = requester->RequestInteraction(Context::Background(), 2, kPermissionRequest);
    wg.Done();
  });
  // While the question is open the step waits and carries the request.
  Eventually([&] { return traj->Step(2)->status() == pb::NOCTRA_STEP_STATUS_WAITING; });
  EXPECT_TRUE(traj->Step(2)->has_requested_interaction());
  EXPECT_EQ(traj->Step(2)->requested_interaction().permission().suggested_persist_pattern(),
            "ls *");

  SorvaneUserInteraction answer;
  answer.set_trajectory_id("traj-1");
  answer.set_step_index(2);
  answer.mutable_permission()->set_allow(true);
  ASSERT_FALSE(router->SendInput(answer));
  ASSERT_TRUE(testutil::Drains(wg));

  ASSERT_TRUE(result.ok()) << result.error().Message();
  EXPECT_TRUE(result->answer->permission().allow());
  for (const auto& step : {result->step, traj->Step(2)}) {
    EXPECT_EQ(step->status(), pb::NOCTRA_STEP_STATUS_RUNNING);
    EXPECT_FALSE(step->has_requested_interaction());
    ASSERT_EQ(step->completed_interactions_size(), 1);
    EXPECT_EQ(step->completed_interactions(0).request().permission().suggested_persist_pattern(),
              "ls *");
    EXPECT_TRUE(step->completed_interactions(0).response().permission().allow());
  }
  // The registration ends with the call.
  EXPECT_EQ(router->SendInput(answer).Message(), "input not registered for step 2");
  // Other steps are untouched.
  EXPECT_EQ(traj->Step(1)->status(), pb::NOCTRA_STEP_STATUS_RUNNING);
}

TEST(UserInputInteractionRequesterTest, CanceledWaitLeavesTheStepRunning) {
  auto traj = NewTraj(1);
  auto router = NewUserInputRouter();
  auto requester =
      NewUserInputInteractionRequester(traj, router, pb::AUTO_INTERACTION_BEHAVIOR_UNSPECIFIED);
  auto [ctx, cancel] = WithCancel(Context::Background());
  Result<InteractionResult> result = New("not run");
  WaitGroup wg;
  wg.Add(1);
  task::Go([&, ctx = ctx] {
    result = requester->RequestInteraction(ctx, 0, kPermissionRequest);
    wg.Done();
  });
  Eventually([&] { return traj->Step(0)->status() == pb::NOCTRA_STEP_STATUS_WAITING; });
  cancel();
  ASSERT_TRUE(testutil::Drains(wg));
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(Is(result.error(), Canceled));
  auto step = traj->Step(0);
  EXPECT_EQ(step->status(), pb::NOCTRA_STEP_STATUS_RUNNING);
  EXPECT_FALSE(step->has_requested_interaction());
  EXPECT_EQ(step->completed_interactions_size(), 0);
  // The step can ask again: the first registration is gone.
  EXPECT_FALSE(router->RegisterInput(0, "traj-1"));
}

TEST(UserInputInteractionRequesterTest, RefusesWhatItCannotAsk) {
  auto traj = NewTraj(1);
  auto no_router =
      NewUserInputInteractionRequester(traj, nullptr, pb::AUTO_INTERACTION_BEHAVIOR_UNSPECIFIED);
  Result<InteractionResult> r =
      no_router->RequestInteraction(Context::Background(), 0, kPermissionRequest);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "user interaction not supported by this requester");

  auto router = NewUserInputRouter();
  auto requester =
      NewUserInputInteractionRequester(traj, router, pb::AUTO_INTERACTION_BEHAVIOR_UNSPECIFIED);
  // A step already waiting elsewhere keeps its registration.
  ASSERT_FALSE(router->RegisterInput(0, "traj-1"));
  r = requester->RequestInteraction(Context::Background(), 0, kPermissionRequest);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "input already registered for step 0");
  EXPECT_FALSE(router->SendInput(Answer("traj-1", 0, "")));

  // No such step: nothing is registered and nothing blocks.
  r = requester->RequestInteraction(Context::Background(), 5, kPermissionRequest);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "step 5 not found");
  EXPECT_FALSE(router->RegisterInput(5, "traj-1"));

  auto odd =
      NewUserInputInteractionRequester(traj, router, static_cast<AutoInteractionBehavior>(7));
  r = odd->RequestInteraction(Context::Background(), 0, kPermissionRequest);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "unrecognized auto interaction behavior 7");
}

TEST(UserInputInteractionRequesterTest, AutomaticAnswerIsRecordedWithoutWaiting) {
  auto traj = NewTraj(2);
  // No router: an automatic answer never needs one.
  auto requester =
      NewUserInputInteractionRequester(traj, nullptr, pb::AUTO_INTERACTION_BEHAVIOR_ALLOW_ALL);
  Result<InteractionResult> r =
      requester->RequestInteraction(Context::Background(), 1, kPermissionRequest);
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_TRUE(r->answer->permission().allow());
  EXPECT_EQ(r->answer->trajectory_id(), "traj-1");
  EXPECT_EQ(r->answer->step_index(), 1u);
  auto step = traj->Step(1);
  EXPECT_EQ(step->status(), pb::NOCTRA_STEP_STATUS_RUNNING);
  EXPECT_FALSE(step->has_requested_interaction());
  ASSERT_EQ(step->completed_interactions_size(), 1);
  EXPECT_EQ(step->completed_interactions(0).response().trajectory_id(), "traj-1");
  EXPECT_TRUE(step->completed_interactions(0).has_request());
}

TEST(ResolveAutoInteractionTest, DefaultAnswers) {
  struct Case {
    std::string request;
    AutoInteractionBehavior behavior;
    std::string want;  // text form of the answer
  };
  const auto kAllow = pb::AUTO_INTERACTION_BEHAVIOR_ALLOW_ALL;
  const auto kDeny = pb::AUTO_INTERACTION_BEHAVIOR_DENY_ALL;
  const Case cases[] = {
      {"permission {}", kAllow, "permission { allow: true }"},
      {"permission {}", kDeny, "permission { }"},
      {"ask_question {}", kAllow, "ask_question { }"},
      {"ask_question {}", kDeny, "ask_question { cancelled: true }"},
      {"run_command {}", kAllow, "run_command { confirm: true }"},
      {"run_command {}", kDeny, "run_command { }"},
      {"elicitation {}", kAllow, "elicitation { action: \"accept\" }"},
      {"elicitation {}", kDeny, "elicitation { action: \"decline\" }"},
      {"send_command_input {}", kAllow, "send_command_input { confirm: true }"},
      {"send_command_input {}", kDeny, "send_command_input { }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request + " " + pb::AutoInteractionBehavior_Name(c.behavior));
    auto got = ResolveAutoInteraction(c.behavior, Text<RequestedInteraction>(c.request));
    ASSERT_TRUE(got.ok());
    ASSERT_TRUE(got->has_value());
    // Every kind sets its member even when all its fields are false.
    EXPECT_NE((*got)->interaction_case(), SorvaneUserInteraction::INTERACTION_NOT_SET);
    EXPECT_EQ((*got)->ShortDebugString(), Text<SorvaneUserInteraction>(c.want).ShortDebugString());
  }
  auto unspecified =
      ResolveAutoInteraction(pb::AUTO_INTERACTION_BEHAVIOR_UNSPECIFIED, kPermissionRequest);
  ASSERT_TRUE(unspecified.ok());
  EXPECT_FALSE(unspecified->has_value());
}

TEST(ResolveAutoInteractionTest, KindsWithoutDefaultAskTheUser) {
  testutil::LogCapture capture;
  auto browser = ResolveAutoInteraction(pb::AUTO_INTERACTION_BEHAVIOR_ALLOW_ALL,
                                        Text<RequestedInteraction>("open_browser_url {}"));
  ASSERT_TRUE(browser.ok());
  EXPECT_FALSE(browser->has_value());
  auto none =
      ResolveAutoInteraction(pb::AUTO_INTERACTION_BEHAVIOR_DENY_ALL, RequestedInteraction());
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());

  std::vector<std::string> w = capture.Lines(logsink::Severity::kWarning);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_NE(w[0].find("auto-interaction resolution failed for behavior "
                      "AUTO_INTERACTION_BEHAVIOR_ALLOW_ALL: unsupported interaction type: "
                      "*noctra_pb.SorvaneOpenBrowserUrlInteractionSpec"),
            std::string::npos)
      << w[0];
  EXPECT_NE(w[1].find("auto-interaction resolution failed for behavior "
                      "AUTO_INTERACTION_BEHAVIOR_DENY_ALL: requested interaction spec is nil"),
            std::string::npos)
      << w[1];

  // Through the requester the step then waits for the user like any other.
  auto traj = NewTraj(1);
  auto router = NewUserInputRouter();
  auto requester =
      NewUserInputInteractionRequester(traj, router, pb::AUTO_INTERACTION_BEHAVIOR_ALLOW_ALL);
  auto [ctx, cancel] = WithCancel(Context::Background());
  Result<InteractionResult> r = New("not run");
  WaitGroup wg;
  wg.Add(1);
  task::Go([&, ctx = ctx] {
    r = requester->RequestInteraction(ctx, 0, Text<RequestedInteraction>("open_browser_url {}"));
    wg.Done();
  });
  Eventually([&] { return traj->Step(0)->status() == pb::NOCTRA_STEP_STATUS_WAITING; });
  cancel();
  ASSERT_TRUE(testutil::Drains(wg));
  EXPECT_TRUE(Is(r.error(), Canceled));
}

TEST(EffectiveAutoInteractionBehaviorTest, NewSettingWinsOverOlderFlag) {
  struct Case {
    std::string config;
    AutoInteractionBehavior want;
  };
  const Case cases[] = {
      {"", pb::AUTO_INTERACTION_BEHAVIOR_UNSPECIFIED},
      {"auto_allow_all_interactions: true", pb::AUTO_INTERACTION_BEHAVIOR_ALLOW_ALL},
      {"auto_allow_all_interactions: false", pb::AUTO_INTERACTION_BEHAVIOR_UNSPECIFIED},
      {"auto_interaction_behavior: AUTO_INTERACTION_BEHAVIOR_DENY_ALL "
       "auto_allow_all_interactions: true",
       pb::AUTO_INTERACTION_BEHAVIOR_DENY_ALL},
      {"auto_interaction_behavior: AUTO_INTERACTION_BEHAVIOR_ALLOW_ALL",
       pb::AUTO_INTERACTION_BEHAVIOR_ALLOW_ALL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    auto cfg = Text<pb::SorvaneToolConfig>(c.config);
    EXPECT_EQ(EffectiveAutoInteractionBehavior(&cfg), c.want);
  }
  EXPECT_EQ(EffectiveAutoInteractionBehavior(nullptr), pb::AUTO_INTERACTION_BEHAVIOR_UNSPECIFIED);
}

// Records the context it was called with and answers with a fixed result.
class FakeRequester : public InteractionRequester {
 public:
  explicit FakeRequester(Error err) : err_(std::move(err)) {}
  Result<InteractionResult> RequestInteraction(const Context& ctx, int,
                                               const RequestedInteraction&) override {
    deadline = ctx.Deadline();
    if (err_) return err_;
    return InteractionResult{std::make_shared<const SorvaneUserInteraction>(), nullptr};
  }
  std::optional<absl::Time> deadline;

 private:
  Error err_;
};

pb::SorvaneConfig TimeoutConfig(int seconds) {
  pb::SorvaneConfig c;
  c.mutable_planner_config()->mutable_tool_config()->set_user_interaction_timeout_seconds(seconds);
  return c;
}

TEST(RequestInteractionWithTimeoutTest, TimeoutComesFromTheRunConfiguration) {
  const pb::SorvaneConfig zero = TimeoutConfig(0);
  for (const pb::SorvaneConfig* cfg : {static_cast<const pb::SorvaneConfig*>(nullptr), &zero}) {
    FakeRequester fake{Error()};
    ASSERT_TRUE(
        RequestInteractionWithTimeout(Context::Background(), fake, 0, kPermissionRequest, cfg)
            .ok());
    EXPECT_FALSE(fake.deadline.has_value()) << "below 1 second waits without limit";
  }
  const pb::SorvaneConfig five = TimeoutConfig(5);
  FakeRequester fake{Error()};
  const absl::Time before = absl::Now();
  ASSERT_TRUE(
      RequestInteractionWithTimeout(Context::Background(), fake, 0, kPermissionRequest, &five)
          .ok());
  ASSERT_TRUE(fake.deadline.has_value());
  EXPECT_GT(*fake.deadline, before);
  EXPECT_LE(*fake.deadline, absl::Now() + absl::Seconds(5));
}

TEST(RequestInteractionWithTimeoutTest, TimedOutWaitBecomesABenignUserFacingError) {
  const pb::SorvaneConfig five = TimeoutConfig(5);
  // A caller deadline already past makes the wait end as the timeout would, without waiting.
  auto [expired, cancel] = WithDeadline(Context::Background(), absl::Now() - absl::Seconds(1));
  auto traj = NewTraj(1);
  auto requester = NewUserInputInteractionRequester(traj, NewUserInputRouter(),
                                                    pb::AUTO_INTERACTION_BEHAVIOR_UNSPECIFIED);

  Result<InteractionResult> with_msg =
      RequestInteractionWithTimeout(expired, *requester, 0, kPermissionRequest, &five,
                                    {WithTimeoutModelMessage("The user did not answer in time.")});
  ASSERT_FALSE(with_msg.ok());
  const auto* e = As<UserFacingHandlerError>(with_msg.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->cause.Message(), "The user did not answer in time.");
  EXPECT_EQ(e->user_error_message_, "User interaction timed out.");
  EXPECT_TRUE(e->is_benign_);
  EXPECT_EQ(traj->Step(0)->status(), pb::NOCTRA_STEP_STATUS_RUNNING);

  Result<InteractionResult> plain =
      RequestInteractionWithTimeout(expired, *requester, 0, kPermissionRequest, &five);
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error(), UserInteractionTimedOutError());
  cancel();

  // Other errors, cancellation included, pass unchanged.
  Error boom = New("boom");
  FakeRequester failing{boom};
  EXPECT_EQ(
      RequestInteractionWithTimeout(Context::Background(), failing, 0, kPermissionRequest, &five)
          .error(),
      boom);
  FakeRequester canceled{Canceled};
  EXPECT_EQ(
      RequestInteractionWithTimeout(Context::Background(), canceled, 0, kPermissionRequest, &five)
          .error(),
      Error(Canceled));
}

}  // namespace
}  // namespace hov::noctra::utils
