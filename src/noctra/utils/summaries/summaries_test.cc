#include "noctra/utils/summaries/summaries.h"

#include <map>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/noctra/steps.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"
#include "vostra_noctra_pb/vostra_noctra.pb.h"

namespace hov::noctra::utils {
namespace {

namespace pb = ::brm::noctra_pb;
using testutil::ParseText;
using testutil::TrajectoryFromText;

std::string Input(std::string_view text, std::string_view status = "NOCTRA_STEP_STATUS_DONE",
                  int64_t created = 0) {
  std::string s = "steps { type: NOCTRA_STEP_TYPE_USER_INPUT status: " + std::string(status) +
                  " user_input { user_response: \"" + std::string(text) + "\" }";
  if (created) s += " metadata { created_at { seconds: " + std::to_string(created) + " } }";
  return s + " }\n";
}
std::string Intent(std::string_view intent, std::string_view status = "NOCTRA_STEP_STATUS_DONE") {
  return "steps { type: NOCTRA_STEP_TYPE_CHECKPOINT status: " + std::string(status) +
         " checkpoint { user_intent: \"" + std::string(intent) + "\" } }\n";
}
std::string Generic(std::string_view status, std::string_view extra = "") {
  return "steps { type: NOCTRA_STEP_TYPE_GENERIC status: " + std::string(status) + " " +
         std::string(extra) + " }\n";
}
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(TruncateSummaryPreview, FirstTrimmedLineCutToWholeCharacters) {
  const std::string a499(499, 'a');
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {" \n\t ", ""},
      {"  fix the build  \n and then more", "fix the build"},
      {"\u00a0\u3000hello\u2003\r\nworld", "hello"},
      {std::string(600, 'x'), std::string(500, 'x')},
      // A two-byte character across the 500th byte is dropped whole.
      {a499 + "\u00e9tail", a499},
  };
  for (const auto& c : cases) EXPECT_EQ(TruncateSummaryPreview(c.in), c.want) << c.in;
}

TEST(GetTrajectorySummaryPreview, PicksIntentOrSentenceAmongFirstFiftySteps) {
  const std::string pad = Generic("NOCTRA_STEP_STATUS_DONE");
  struct Case {
    std::string name, steps, want;
  } cases[] = {
      {"word then sentence", Input("hello") + Input("fix the tests"), "fix the tests"},
      {"only a word", Input("  hello ") + Input("", "NOCTRA_STEP_STATUS_DONE"), "hello"},
      {"first sentence wins", Input("fix a") + Input("fix b"), "fix a"},
      {"first line only", Input("first line\\nsecond line"), "first line"},
      {"not done ignored", Input("draft text", "NOCTRA_STEP_STATUS_RUNNING") + Input("go"), "go"},
      {"intent beats earlier input", Input("fix the tests") + Intent("  refactor io\\nmore"),
       "refactor io"},
      {"only the first checkpoint", Input("word") + Intent("") + Intent("later intent"), "word"},
      {"checkpoint not done skipped", Intent("x y", "NOCTRA_STEP_STATUS_ERROR") + Input("a b"),
       "a b"},
      {"checkpoint at 50 not read", Repeat(pad, 50) + Intent("late intent"), ""},
      {"checkpoint at 49 read", Repeat(pad, 49) + Intent("in time"), "in time"},
      {"input at 50 not read", Repeat(pad, 50) + Input("late words"), ""},
  };
  for (const auto& c : cases) {
    auto t = TrajectoryFromText(c.steps);
    EXPECT_EQ(GetTrajectorySummaryPreview(*t, nullptr), c.want) << c.name;
  }
}

TEST(GetTrajectorySummaryPreview, BattleParentTakesFirstChildPreview) {
  auto t = TrajectoryFromText(R"(
    battle_mode_infos { children_conversation_ids: "old" }
    battle_mode_infos { children_conversation_ids: "c1" children_conversation_ids: "c2"
                        children_conversation_ids: "c3" })");
  std::vector<std::string> asked;
  SummaryLookup lookup = [&](std::string_view id) -> SorvaneTrajectorySummaryPtr {
    asked.emplace_back(id);
    if (id == "c1") return nullptr;
    auto s = std::make_shared<SorvaneTrajectorySummary>();
    s->set_summary(id == "c2" ? "" : "child three\nmore");
    return s;
  };
  EXPECT_EQ(GetTrajectorySummaryPreview(*t, lookup), "child three");
  EXPECT_THAT(asked, ::testing::ElementsAre("c1", "c2", "c3"));
  EXPECT_EQ(GetTrajectorySummaryPreview(*t, nullptr), "");
  // A conversation with its own preview does not ask.
  auto own = TrajectoryFromText(Input("own words") +
                                "battle_mode_infos { children_conversation_ids: \"c3\" }");
  asked.clear();
  EXPECT_EQ(GetTrajectorySummaryPreview(*own, lookup), "own words");
  EXPECT_TRUE(asked.empty());
}

// Marks the steps it is given so the test can tell they went through it.
class MarkingTruncator : public TrajectoryStepTruncator {
 public:
  StepPtr TruncateStep(StepPtr step) override {
    auto copy = std::make_shared<Step>(*step);
    copy->mutable_planner_response()->set_response("truncated");
    return copy;
  }
};

TEST(TrajectoryToSorvaneSummary, EmptyTrajectory) {
  auto t = TrajectoryFromText(R"(trajectory_id: "T" metadata { created_at { seconds: 100 } })");
  auto s = TrajectoryToSorvaneSummary(Context(), *t, pb::SORVANE_RUN_STATUS_IDLE, nullptr);
  EXPECT_FALSE(s->has_last_modified_time());
  EXPECT_EQ(s->waiting_steps_size(), 0);
  EXPECT_EQ(s->step_count(), 0u);
  EXPECT_FALSE(s->has_last_user_input_step_index());
  EXPECT_EQ(s->created_time().seconds(), 100);
  EXPECT_EQ(s->trajectory_id(), "T");
  EXPECT_EQ(s->status(), pb::SORVANE_RUN_STATUS_IDLE);
}

TEST(TrajectoryToSorvaneSummary, WaitingStepsAfterLastUserInputAndTimes) {
  const std::string waiting = "NOCTRA_STEP_STATUS_WAITING";
  auto t = TrajectoryFromText(
      Generic(waiting) +                                      // 0: before the last input
      Input("first words", "NOCTRA_STEP_STATUS_DONE", 10) +   // 1
      Input("again please", "NOCTRA_STEP_STATUS_DONE", 20) +  // 2: the last user input
      Generic(waiting) +                                      // 3
      Generic("NOCTRA_STEP_STATUS_RUNNING",                   // 4: waits inside its subtrajectory
              "subtrajectory { steps { status: NOCTRA_STEP_STATUS_WAITING "
              "planner_response { response: \"first\" } } steps { status: "
              "NOCTRA_STEP_STATUS_WAITING planner_response { response: \"second\" } } "
              "steps { status: NOCTRA_STEP_STATUS_DONE } }") +
      Generic(waiting,  // 5: the reference step for the modification time
              "metadata { created_at { seconds: 30 } completed_at { seconds: 50 } "
              "viewable_at { seconds: 40 } }") +
      "steps {}\n" +  // 6: an empty header is passed over
      "steps { type: NOCTRA_STEP_TYPE_CHECKPOINT status: NOCTRA_STEP_STATUS_DONE "
      "metadata { created_at { seconds: 999 } } }\n" +  // 7: checkpoints are not the reference
      "metadata { created_at { seconds: 45 } }");
  MarkingTruncator truncator;
  auto s = TrajectoryToSorvaneSummary(Context(), *t, pb::SORVANE_RUN_STATUS_RUNNING, &truncator);
  std::vector<std::pair<int, std::string>> got;
  for (const auto& w : s->waiting_steps()) {
    got.emplace_back(w.step_index(), w.step().planner_response().response());
  }
  using P = std::pair<int, std::string>;
  EXPECT_THAT(got, ::testing::ElementsAre(P(5, "truncated"), P(4, "truncated"), P(3, "truncated")));
  EXPECT_EQ(s->last_user_input_step_index(), 2u);
  EXPECT_EQ(s->last_user_input_time().seconds(), 20);
  EXPECT_EQ(s->last_modified_time().seconds(), 50);
  EXPECT_EQ(s->step_count(), 8u);
  EXPECT_EQ(s->summary(), "first words");
  // The stored trajectory is not changed by the truncator.
  EXPECT_EQ(t->Step(4)->subtrajectory().steps(1).planner_response().response(), "second");

  // Without a truncator the copies come as stored; the subtrajectory's last waiting step is used.
  auto plain = TrajectoryToSorvaneSummary(Context(), *t, pb::SORVANE_RUN_STATUS_RUNNING, nullptr);
  ASSERT_EQ(plain->waiting_steps_size(), 3);
  EXPECT_EQ(plain->waiting_steps(1).step().planner_response().response(), "second");

  // The metadata's creation time counts when it is later than the reference step's times.
  auto later = TrajectoryFromText(Input("x", "NOCTRA_STEP_STATUS_DONE", 10) +
                                  "metadata { created_at { seconds: 77 } }");
  EXPECT_EQ(TrajectoryToSorvaneSummary(Context(), *later, pb::SORVANE_RUN_STATUS_IDLE, nullptr)
                ->last_modified_time()
                .seconds(),
            77);
}

TEST(TrajectoryToSorvaneSummary, KilledOnlyForSubagents) {
  SummaryLookup lookup = [](std::string_view id) -> SorvaneTrajectorySummaryPtr {
    if (id != "S") return nullptr;
    auto s = std::make_shared<SorvaneTrajectorySummary>();
    s->set_killed(true);
    return s;
  };
  const std::string sub = R"(sorvane_id: "S" metadata { parent_conversation_id: "P" })";
  const std::string orphan = R"(sorvane_id: "O" metadata { parent_conversation_id: "P" })";
  struct Case {
    std::string name, text;
    std::vector<SorvaneSummaryOption> opts;
    std::optional<bool> want;
  } cases[] = {
      {"top level ignores WithKilled", R"(sorvane_id: "S")", {WithKilled(true)}, std::nullopt},
      {"caller's flag wins", sub, {WithSummaryLookup(lookup), WithKilled(false)}, false},
      {"from the stored summary", sub, {WithSummaryLookup(lookup)}, true},
      {"lookup gives nothing", orphan, {WithSummaryLookup(lookup)}, std::nullopt},
      {"no source", sub, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto t = TrajectoryFromText(c.text);
    auto s =
        TrajectoryToSorvaneSummary(Context(), *t, pb::SORVANE_RUN_STATUS_IDLE, nullptr, c.opts);
    std::optional<bool> got;
    if (s->has_killed()) got = s->killed();
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(TrajectoryToSorvaneSummary, ForkParentAndCopiedFields) {
  auto t = TrajectoryFromText(R"(
    sorvane_id: "SELF" trajectory_type: NOCTRA_TRAJECTORY_TYPE_SIDE_QUESTION
    parent_references { reference_type: NOCTRA_TRAJECTORY_REFERENCE_TYPE_FORK conversation_id: "A" }
    parent_references { reference_type: NOCTRA_TRAJECTORY_REFERENCE_TYPE_THOUGHT_REWRITE
                        trajectory_type: NOCTRA_TRAJECTORY_TYPE_SIDE_QUESTION conversation_id: "B" }
    parent_references { reference_type: NOCTRA_TRAJECTORY_REFERENCE_TYPE_PRUNE
                        conversation_id: "C" }
    parent_references { reference_type: NOCTRA_TRAJECTORY_REFERENCE_TYPE_FORK }
    parent_references { reference_type: NOCTRA_TRAJECTORY_REFERENCE_TYPE_FORK
                        conversation_id: "SELF" }
    battle_mode_infos { battle_id: "b1" } battle_mode_infos { battle_id: "b2" }
    executor_metadatas { execution_id: "e1" termination_reason: 1 }
    executor_metadatas { execution_id: "e2" termination_reason: 2 }
    metadata { workspaces { workspace_folder_absolute_uri: "file:///w" } faskor_experiment_ids: 7
               subagent_spec { type_name: "t" initial_prompt: "secret plan" }
               agent_script { name: "n" description: "long" } })");
  auto s = TrajectoryToSorvaneSummary(
      Context(), *t, pb::SORVANE_RUN_STATUS_BUSY, nullptr,
      {WithForkProvenance(true), WithNotFullyIdle(true), WithHasRunningSubagents(true),
       WithBackgroundTaskCount(4), WithBackgroundTaskCount(-3)});
  EXPECT_EQ(s->fork_parent_conversation_id(), "A");
  EXPECT_EQ(s->background_task_count(), 0u);
  EXPECT_TRUE(s->not_fully_idle());
  EXPECT_TRUE(s->has_running_subagents());
  EXPECT_EQ(s->status(), pb::SORVANE_RUN_STATUS_BUSY);
  EXPECT_EQ(s->trajectory_type(), pb::NOCTRA_TRAJECTORY_TYPE_SIDE_QUESTION);
  EXPECT_EQ(s->battle_mode_info().battle_id(), "b2");
  EXPECT_EQ(static_cast<int>(s->latest_executor_termination_reason()), 2);
  ASSERT_EQ(s->workspaces_size(), 1);
  // The metadata is the display copy.
  EXPECT_EQ(s->trajectory_metadata().subagent_spec().type_name(), "t");
  EXPECT_EQ(s->trajectory_metadata().subagent_spec().initial_prompt(), "");
  EXPECT_EQ(s->trajectory_metadata().faskor_experiment_ids_size(), 0);
  EXPECT_EQ(s->trajectory_metadata().agent_script().name(), "n");
  EXPECT_EQ(s->trajectory_metadata().agent_script().description(), "");
  EXPECT_EQ(s->trajectory_metadata().workspaces_size(), 1);
  // The trajectory's own metadata keeps everything.
  EXPECT_EQ(t->Metadata()->subagent_spec().initial_prompt(), "secret plan");

  auto off = TrajectoryToSorvaneSummary(Context(), *t, pb::SORVANE_RUN_STATUS_IDLE, nullptr);
  EXPECT_EQ(off->fork_parent_conversation_id(), "");
  EXPECT_EQ(off->background_task_count(), 0u);
}

TEST(StripSummaryTrajectoryMetadata, CutsPreviewAndMetadata) {
  StripSummaryTrajectoryMetadata(nullptr);
  auto s = ParseText<SorvaneTrajectorySummary>(R"(
    summary: "  line one\nline two"
    trajectory_metadata { subagent_spec { initial_prompt: "p" } faskor_experiment_ids: 3
                          parent_conversation_id: "P" })");
  StripSummaryTrajectoryMetadata(&s);
  EXPECT_EQ(s.summary(), "line one");
  EXPECT_EQ(s.trajectory_metadata().subagent_spec().initial_prompt(), "");
  EXPECT_TRUE(s.trajectory_metadata().has_subagent_spec());
  EXPECT_EQ(s.trajectory_metadata().faskor_experiment_ids_size(), 0);
  EXPECT_EQ(s.trajectory_metadata().parent_conversation_id(), "P");

  SorvaneTrajectorySummary bare;
  StripSummaryTrajectoryMetadata(&bare);
  EXPECT_FALSE(bare.has_trajectory_metadata());
  EXPECT_EQ(bare.summary(), "");
}

}  // namespace
}  // namespace hov::noctra::utils
