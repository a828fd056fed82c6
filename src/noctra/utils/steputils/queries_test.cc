#include "noctra/utils/steputils/queries.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "noctra/utils/steputils/statuses.h"
#include "testing/noctra/steps.h"

namespace hov::noctra::utils {
namespace {

namespace pb = ::brm::noctra_pb;
using testutil::ParseText;
using testutil::TrajectoryFromText;

// Checkpoints 0 and 1 are usable; 2 failed, 3 only recorded the intent, 4 is checkpoint-typed
// but carries another payload.
constexpr char kCheckpoints[] = R"pb(
  steps { type: NOCTRA_STEP_TYPE_CHECKPOINT status: NOCTRA_STEP_STATUS_DONE
          checkpoint { session_summary: "a" } }
  steps { type: NOCTRA_STEP_TYPE_CHECKPOINT status: NOCTRA_STEP_STATUS_DONE
          checkpoint { session_summary: "b" } }
  steps { type: NOCTRA_STEP_TYPE_CHECKPOINT status: NOCTRA_STEP_STATUS_ERROR
          checkpoint { session_summary: "failed" } }
  steps { type: NOCTRA_STEP_TYPE_CHECKPOINT status: NOCTRA_STEP_STATUS_DONE
          checkpoint { intent_only: true session_summary: "intent" } }
  steps { type: NOCTRA_STEP_TYPE_CHECKPOINT status: NOCTRA_STEP_STATUS_DONE
          planner_response { response: "odd" } }
  steps { type: NOCTRA_STEP_TYPE_PLANNER_RESPONSE status: NOCTRA_STEP_STATUS_DONE }
)pb";

TEST(CheckpointQueries, CountsBackOverUsableCheckpoints) {
  auto t = TrajectoryFromText(kCheckpoints);
  struct Case {
    int n, before, want_index;
    std::string want_summary;  // "-" for a null payload
  };
  const Case cases[] = {
      {0, 100, 4, "-"},  // before clamped; checkpoint-typed step without payload: null, real index
      {1, 6, 1, "b"},    // error and intent-only checkpoints are not counted
      {2, 6, 0, "a"},
      {3, 6, -1, "-"},
      {0, 4, 1, "b"},
      {0, 1, 0, "a"},
      {0, 0, -1, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n=" << c.n << " before=" << c.before);
    auto r = GetNthCheckpointStepBeforeIndex(*t, c.n, c.before);
    EXPECT_EQ(r.index, c.want_index);
    if (c.want_summary == "-") {
      EXPECT_EQ(r.value, nullptr);
    } else {
      ASSERT_NE(r.value, nullptr);
      EXPECT_EQ(r.value->session_summary(), c.want_summary);
    }
  }
  EXPECT_EQ(GetNthCheckpointStepFromEnd(*t, 1).index, 1);
}

TEST(StepQueries, LastStepWithFilters) {
  auto t = TrajectoryFromText(kCheckpoints);
  auto last = GetLastStepWithFilters(*t);
  EXPECT_EQ(last.index, 5);
  ASSERT_NE(last.value, nullptr);
  EXPECT_EQ(last.value->GetType(), pb::NOCTRA_STEP_TYPE_PLANNER_RESPONSE);

  // Filters run in order and stop at the first that rejects.
  std::vector<int> second_seen;
  std::vector<StepFilter> filters = {
      [](const StepView& v) { return v.GetType() == pb::NOCTRA_STEP_TYPE_CHECKPOINT; },
      [&](const StepView& v) {
        second_seen.push_back(v.GetStatus());
        return v.GetStatus() == pb::NOCTRA_STEP_STATUS_ERROR;
      },
  };
  auto r = GetLastStepWithFilters(*t, filters);
  EXPECT_EQ(r.index, 2);
  EXPECT_EQ(second_seen.size(), 3u);  // steps 4, 3, 2; step 5 was rejected by the first filter
  EXPECT_EQ(GetLastStepWithFiltersBeforeIndex(*t, 2, filters).index, -1);
  EXPECT_EQ(GetLastStepWithFiltersBeforeIndex(*t, 99, {}).index, 5);

  auto empty = TrajectoryFromText("");
  auto none = GetLastStepWithFilters(*empty);
  EXPECT_EQ(none.index, -1);
  EXPECT_EQ(none.value, nullptr);
}

TEST(StepQueries, StepsOfTypeAndStatus) {
  auto t = TrajectoryFromText(kCheckpoints);
  auto cp = GetLastStepOfType(*t, pb::NOCTRA_STEP_TYPE_CHECKPOINT);
  EXPECT_EQ(cp.index, 4);
  ASSERT_NE(cp.value, nullptr);
  EXPECT_EQ(cp.value->planner_response().response(), "odd");
  EXPECT_EQ(GetPreviousStepOfType(*t, pb::NOCTRA_STEP_TYPE_CHECKPOINT, 4).index, 3);
  EXPECT_EQ(GetPreviousStepOfType(*t, pb::NOCTRA_STEP_TYPE_USER_INPUT, 6).index, -1);
  EXPECT_EQ(GetLastStepOfTypeAndStatus(*t, pb::NOCTRA_STEP_TYPE_CHECKPOINT,
                                       pb::NOCTRA_STEP_STATUS_ERROR).index,
            2);
  auto none = GetPreviousStepOfTypeAndStatus(*t, pb::NOCTRA_STEP_TYPE_CHECKPOINT,
                                             pb::NOCTRA_STEP_STATUS_ERROR, 2);
  EXPECT_EQ(none.index, -1);
  EXPECT_EQ(none.value, nullptr);
}

TEST(StepQueries, TimeWindowAndToolCalls) {
  auto t = TrajectoryFromText(R"pb(
    steps { metadata { created_at { seconds: 1000 } tool_call { name: "a" } } }
    steps { metadata { created_at { seconds: 1100 } } }
    steps { metadata { created_at { seconds: 1101 } tool_call { name: "b" } } }
    steps { }
    steps { metadata { tool_call { name: "c" } } }
  )pb");
  auto r = GetStepsInDurationBeforeTime(*t, absl::Seconds(100), absl::FromUnixSeconds(1200));
  // Created exactly at time - duration (1100) is not kept; steps without a time read as the
  // zero time, so even a window reaching back before 1970 leaves them out.
  EXPECT_EQ(r.indices, std::vector<int>({2}));
  EXPECT_EQ(GetStepsInDurationBeforeTime(*t, absl::Hours(24 * 365 * 10), absl::FromUnixSeconds(0))
                .indices,
            std::vector<int>({0, 1, 2}));
  ASSERT_EQ(r.steps.size(), 1u);
  EXPECT_EQ(r.steps[0]->metadata().tool_call().name(), "b");

  EXPECT_EQ(GetNumToolCallsBetweenIndices(*t, 0, 5), 3);
  EXPECT_EQ(GetNumToolCallsBetweenIndices(*t, 1, 4), 1);
  EXPECT_EQ(GetNumToolCallsBetweenIndices(*t, 3, 1), 0);
}

TEST(TrajectoryQueries, ParentAndForkBoundaries) {
  struct Case {
    const char* name;
    const char* text;
    int parent_index, fork_index;
  };
  const Case cases[] = {
      {"none", R"pb(sorvane_id: "me")pb", -1, -1},
      {"prune last hides earlier fork", R"pb(
         sorvane_id: "me"
         parent_references { conversation_id: "A" step_index: 3
                             reference_type: NOCTRA_TRAJECTORY_REFERENCE_TYPE_FORK }
         parent_references { conversation_id: "P" step_index: 7
                             reference_type: NOCTRA_TRAJECTORY_REFERENCE_TYPE_PRUNE })pb",
       -1, 3},
      {"battle mode moves the current id", R"pb(
         sorvane_id: "me"
         parent_references { conversation_id: "A" step_index: 4
                             reference_type: NOCTRA_TRAJECTORY_REFERENCE_TYPE_FORK }
         parent_references { conversation_id: "B" step_index: 9
                             reference_type: NOCTRA_TRAJECTORY_REFERENCE_TYPE_BATTLE_MODE })pb",
       9, 4},
      {"references to self or to the battle source are skipped", R"pb(
         sorvane_id: "me"
         parent_references { conversation_id: "B" step_index: 2
                             reference_type: NOCTRA_TRAJECTORY_REFERENCE_TYPE_FORK }
         parent_references { conversation_id: "B" step_index: 5
                             reference_type:
                                 NOCTRA_TRAJECTORY_REFERENCE_TYPE_BATTLE_MODE_REFERENCE_BACKUP }
         parent_references { conversation_id: "" step_index: 6 }
         parent_references { conversation_id: "me" step_index: 8
                             reference_type: NOCTRA_TRAJECTORY_REFERENCE_TYPE_FORK })pb",
       8, -1},
      {"unspecified type is a boundary", R"pb(
         sorvane_id: "me"
         parent_references { conversation_id: "S" step_index: 1 })pb",
       1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = TrajectoryFromText(c.text);
    EXPECT_EQ(GetLastParentStepIndex(*t), c.parent_index);
    EXPECT_EQ(GetLastForkBoundaryStepIndex(t.get()), c.fork_index);
  }
  EXPECT_EQ(GetLastForkBoundaryReference(nullptr), nullptr);
}

TEST(TrajectoryQueries, GeneratorMetadata) {
  auto t = TrajectoryFromText(R"pb(
    generator_metadata { chat_model { chat_start_metadata { start_step_index: 1 } } }
    generator_metadata { chat_model { chat_start_metadata { start_step_index: 2 } } }
    generator_metadata { chat_model { system_prompt: "no start metadata" } }
    generator_metadata { injected { } }
  )pb");
  const auto* m = GetLastChatStartMetadata(*t);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->start_step_index(), 2u);
  EXPECT_EQ(GetLastChatStartMetadata(*TrajectoryFromText("")), nullptr);

  auto chat = std::make_shared<const pb::NoctraStepGeneratorMetadata>(
      ParseText<pb::NoctraStepGeneratorMetadata>(R"pb(
        chat_model { system_prompt: "sys" message_prompts { } message_metadata { } }
        execution_id: "e")pb"));
  auto stripped = StripMessagesFromGeneratorMetadata(chat);
  ASSERT_NE(stripped, chat);
  EXPECT_EQ(stripped->chat_model().message_prompts_size(), 0);
  EXPECT_EQ(stripped->chat_model().message_metadata_size(), 0);
  EXPECT_EQ(stripped->chat_model().system_prompt(), "sys");
  EXPECT_EQ(stripped->execution_id(), "e");
  EXPECT_EQ(chat->chat_model().message_prompts_size(), 1);  // the argument is untouched

  auto injected = std::make_shared<const pb::NoctraStepGeneratorMetadata>(
      ParseText<pb::NoctraStepGeneratorMetadata>("injected { }"));
  EXPECT_EQ(StripMessagesFromGeneratorMetadata(injected), injected);
  EXPECT_EQ(StripMessagesFromGeneratorMetadata(nullptr), nullptr);
}

TEST(ClearTrajectoryStep, KeepsOnlyTheReducedPayload) {
  struct Case {
    const char* in;
    const char* want;  // the cleared step, type and metadata included
  };
  const Case cases[] = {
      {R"pb(type: NOCTRA_STEP_TYPE_USER_INPUT status: NOCTRA_STEP_STATUS_DONE
            metadata { execution_id: "x" } error { short_error: "dropped" }
            user_input { items { text: "hi" } user_response: "dropped" })pb",
       R"pb(type: NOCTRA_STEP_TYPE_USER_INPUT status: NOCTRA_STEP_STATUS_CLEARED
            metadata { execution_id: "x" } user_input { items { text: "hi" } })pb"},
      {R"pb(type: NOCTRA_STEP_TYPE_PLANNER_RESPONSE
            planner_response { response: "r" provider_assigned_message_id: "p"
                               thinking: "dropped" message_id: "dropped" })pb",
       R"pb(type: NOCTRA_STEP_TYPE_PLANNER_RESPONSE status: NOCTRA_STEP_STATUS_CLEARED
            planner_response { response: "r" provider_assigned_message_id: "p" })pb"},
      {R"pb(type: NOCTRA_STEP_TYPE_GENERIC
            generic { args { key: "k" value: "v" }
                      result { result: "big" step_render_info { title: "t" } } })pb",
       R"pb(type: NOCTRA_STEP_TYPE_GENERIC status: NOCTRA_STEP_STATUS_CLEARED
            generic { result { step_render_info { title: "t" } } })pb"},
      {R"pb(type: NOCTRA_STEP_TYPE_GENERIC metadata { execution_id: "g" }
            generic { result { result: "big" } })pb",
       R"pb(type: NOCTRA_STEP_TYPE_GENERIC status: NOCTRA_STEP_STATUS_CLEARED
            metadata { execution_id: "g" })pb"},
      {R"pb(type: NOCTRA_STEP_TYPE_ERROR_MESSAGE
            error_message { should_show_user: true should_show_model: true
                            error { short_error: "s" user_error_message: "u" is_benign: true
                                    full_error: "dropped" details: "dropped" } })pb",
       R"pb(type: NOCTRA_STEP_TYPE_ERROR_MESSAGE status: NOCTRA_STEP_STATUS_CLEARED
            error_message { should_show_user: true
                            error { short_error: "s" user_error_message: "u"
                                    is_benign: true } })pb"},
      {R"pb(type: NOCTRA_STEP_TYPE_ERROR_MESSAGE error_message { should_show_model: true })pb",
       R"pb(type: NOCTRA_STEP_TYPE_ERROR_MESSAGE status: NOCTRA_STEP_STATUS_CLEARED
            error_message { })pb"},
      {R"pb(type: NOCTRA_STEP_TYPE_RUN_COMMAND task_details { id: "t" }
            run_command { proposed_command_line: "ls" })pb",
       R"pb(type: NOCTRA_STEP_TYPE_RUN_COMMAND status: NOCTRA_STEP_STATUS_CLEARED)pb"},
  };
  for (const Case& c : cases) {
    auto in = ParseText<Step>(c.in);
    auto out = ClearTrajectoryStep(in);
    EXPECT_EQ(out->DebugString(), ParseText<Step>(c.want).DebugString()) << c.in;
  }
}

class RecordingTruncator final : public TrajectoryStepTruncator {
 public:
  StepPtr TruncateStep(StepPtr step) override {
    seen.push_back(step->planner_response().response());
    auto out = std::make_shared<Step>(*step);
    out->mutable_planner_response()->set_thinking("");
    return out;
  }
  std::vector<std::string> seen;
};

TEST(TruncateTrajectory, TruncatesAllButClearedSteps) {
  auto proto = ParseText<pellix_coder::Trajectory>(R"pb(
    steps { status: NOCTRA_STEP_STATUS_DONE planner_response { response: "a" thinking: "t" } }
    steps { status: NOCTRA_STEP_STATUS_CLEARED planner_response { response: "b" thinking: "t" } }
    steps { status: NOCTRA_STEP_STATUS_RUNNING planner_response { response: "c" thinking: "t" } }
  )pb");
  auto t = NewTrajectoryFromProto(proto);
  auto header_before = t->StepHeader(0);
  RecordingTruncator truncator;
  TruncateTrajectory(Context::Background(), *t, truncator);
  EXPECT_EQ(truncator.seen, std::vector<std::string>({"a", "c"}));
  EXPECT_EQ(t->Step(0)->planner_response().thinking(), "");
  EXPECT_EQ(t->Step(1)->planner_response().thinking(), "t");  // cleared: written back unchanged
  EXPECT_EQ(t->Step(2)->planner_response().thinking(), "");
  // Headers handed out before the rewrite stay valid.
  EXPECT_EQ(header_before->status, pb::NOCTRA_STEP_STATUS_DONE);

  auto empty = NewTrajectoryFromProto(pellix_coder::Trajectory());
  TruncateTrajectory(Context::Background(), *empty, truncator);
  EXPECT_EQ(empty->NumSteps(), 0);
}

TEST(StepStatuses, SharedLists) {
  std::vector<pb::NoctraStepStatus> unsuccessful(steputils::UnsuccessfulStepStatuses().begin(),
                                                 steputils::UnsuccessfulStepStatuses().end());
  std::vector<pb::NoctraStepStatus> terminal(steputils::TerminalStepStatuses().begin(),
                                             steputils::TerminalStepStatuses().end());
  EXPECT_EQ(unsuccessful, std::vector<pb::NoctraStepStatus>(
                              {pb::NOCTRA_STEP_STATUS_INVALID, pb::NOCTRA_STEP_STATUS_CANCELED,
                               pb::NOCTRA_STEP_STATUS_ERROR, pb::NOCTRA_STEP_STATUS_CLEARED,
                               pb::NOCTRA_STEP_STATUS_INTERRUPTED}));
  unsuccessful.push_back(pb::NOCTRA_STEP_STATUS_DONE);
  EXPECT_EQ(terminal, unsuccessful);
  EXPECT_TRUE(steputils::IsTerminalStepStatus(pb::NOCTRA_STEP_STATUS_DONE));
  EXPECT_FALSE(steputils::IsUnsuccessfulStepStatus(pb::NOCTRA_STEP_STATUS_DONE));
  EXPECT_FALSE(steputils::IsTerminalStepStatus(pb::NOCTRA_STEP_STATUS_RUNNING));
}

}  // namespace
}  // namespace hov::noctra::utils
