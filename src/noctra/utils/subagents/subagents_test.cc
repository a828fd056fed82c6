#include "noctra/utils/subagents/subagents.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "fs/local/local.h"
#include "testing/fs/mem_fs.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fixtures/report_capture.h"
#include "testing/fixtures/temp_dir.h"
#include "noctra/core/tools_pb/tools.pb.h"
#include "testing/noctra/steps.h"
#include "noctra_pb/noctra.pb.h"

namespace hov::noctra::utils {
namespace {

namespace pb = ::brm::noctra_pb;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testutil::ParseText;
using testutil::TrajectoryFromText;
using ::testing::UnorderedElementsAre;

// Conversation ids with their killed flags, in list order.
std::vector<std::string> Ids(const SubagentSnapshots& snaps) {
  std::vector<std::string> out;
  for (const auto& s : snaps) {
    out.push_back(s.result().conversation_id() + (s.killed() ? "(killed)" : ""));
  }
  return out;
}

// A step of the given kind and status with an optional tool call and extra text.
std::string StepText(std::string_view type, std::string_view status, std::string_view tool = "",
                     std::string_view args = "", std::string_view extra = "") {
  std::string s = "steps { type: " + std::string(type) + " status: " + std::string(status);
  if (!tool.empty()) {
    s += " metadata { tool_call { name: \"" + std::string(tool) + "\" arguments_json: '" +
         std::string(args) + "' } }";
  }
  return s + " " + std::string(extra) + " }\n";
}

std::string Invoke(std::vector<std::string> ids) {
  std::string s = "invoke_subagent {";
  for (const auto& id : ids) s += " subagents { type_name: \"t-" + id + "\" role: \"r\" }";
  for (const auto& id : ids) {
    s += " results { conversation_id: \"" + id + "\" workspace_uris: \"file:///ws/" + id + "\" }";
  }
  return s + " }";
}

std::string Checkpoint(std::vector<std::string> ids, std::string_view source = "") {
  std::string s = "checkpoint {";
  for (const auto& id : ids)
    s += " subagent_snapshots { result { conversation_id: \"" + id + "\" } }";
  s += " }";
  if (!source.empty()) {
    s +=
        " metadata { source_trajectory_step_info { sorvane_id: \"" + std::string(source) + "\" } }";
  }
  return s;
}

constexpr char kDone[] = "NOCTRA_STEP_STATUS_DONE";
constexpr char kInvoke[] = "NOCTRA_STEP_TYPE_INVOKE_SUBAGENT";
constexpr char kCheckpoint[] = "NOCTRA_STEP_TYPE_CHECKPOINT";
constexpr char kGeneric[] = "NOCTRA_STEP_TYPE_GENERIC";

TEST(SubagentOptions, IncludeKilledAndOrder) {
  struct Case {
    GetSubagentsOptionList opts;
    bool want;
  } cases[] = {
      {{}, false},
      {{WithIncludeKilled()}, true},
      {{WithIncludeKilled(false)}, false},
      {{WithIncludeKilled(false, true)}, false},
      {{WithIncludeKilled(), WithIncludeKilled(false)}, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    GetSubagentsOptions o;
    for (const auto& opt : cases[i].opts) opt(o);
    EXPECT_EQ(o.include_killed, cases[i].want) << i;
  }
}

// The legacy trajectory: checkpoint lists A and B; a done kill of A (packed record); a kill of B
// that is still running; a kill of an unknown id; a spawn of C; a generic "agent" spawn of D whose
// typed step is packed into its result; a generic "agent" kill of D through the result metadata.
std::string LegacyTrajectory() {
  const std::string packed_invoke =
      "generic { result { payload { [type.googleapis.com/pellix_coder.Step] { type: " +
      std::string(kInvoke) + " " + Invoke({"D"}) + " } } } }";
  return "sorvane_id: \"P\"\n" + StepText(kInvoke, kDone, "", "", Invoke({"old"})) +
         StepText(kCheckpoint, kDone, "", "", Checkpoint({"A", "B"})) +
         StepText(kGeneric, kDone, "manage_subagents", "{}",
                  "generic { result { payload { [type.googleapis.com/"
                  "brm.noctra.core.tools.ManageSubagents] { action: \"kill\" "
                  "conversation_ids: \"A\" conversation_ids: \"Z\" } } } }") +
         StepText(kGeneric, "NOCTRA_STEP_STATUS_RUNNING", "manage_subagents", "{}",
                  "generic { result { payload { [type.googleapis.com/"
                  "brm.noctra.core.tools.ManageSubagents] { action: \"kill\" "
                  "conversation_ids: \"B\" } } } }") +
         StepText(kInvoke, kDone, "", "", Invoke({"C"})) +
         StepText(kGeneric, kDone, "agent", R"({"action":"spawn"})", packed_invoke) +
         StepText(kGeneric, kDone, "agent", R"({"Action":"kill"})",
                  R"(generic { args { key: "Action" value: "kill" } result { metadata { )"
                  R"(key: "killed_conversation_ids" value: "[\"D\"]" } } })");
}

TEST(GetDirectSubagents, LegacyScanAppliesCheckpointSpawnsAndKills) {
  auto t = TrajectoryFromText(LegacyTrajectory());
  Context ctx;
  EXPECT_THAT(Ids(GetDirectSubagents(ctx, *t)), ElementsAre("B", "C"));
  auto all = GetDirectSubagents(ctx, *t, {WithIncludeKilled()});
  EXPECT_THAT(Ids(all), ElementsAre("A(killed)", "B", "C", "D(killed)"));
  EXPECT_EQ(all[2].spawn_step_index(), 4);
  EXPECT_EQ(all[2].spec().type_name(), "t-C");
  EXPECT_EQ(all[3].spawn_step_index(), 5);

  // The end index hides later spawns and kills.
  EXPECT_THAT(Ids(GetDirectSubagents(ctx, *t, {WithIncludeKilled(), WithEndIndex(6)})),
              ElementsAre("A(killed)", "B", "C", "D"));
  EXPECT_THAT(Ids(GetDirectSubagents(ctx, *t, {WithEndIndex(2)})), ElementsAre("A", "B"));
  EXPECT_THAT(Ids(GetDirectSubagents(ctx, *t, {WithEndIndex(1)})), ElementsAre("old"));
  EXPECT_THAT(GetDirectSubagents(ctx, *t, {WithEndIndex(0)}), IsEmpty());
}

TEST(GetDirectSubagents, KillAllAndUndecodableKillRecords) {
  const auto packed = [](std::string_view body) {
    return "generic { result { payload { " + std::string(body) + " } } }";
  };
  const auto manage = [&](std::string_view action, std::string_view id) {
    return packed("[type.googleapis.com/brm.noctra.core.tools.ManageSubagents] { action: \"" +
                  std::string(action) + "\" conversation_ids: \"" + std::string(id) + "\" }");
  };
  const auto by_metadata = [](std::string_view action, std::string_view ids_json) {
    return "generic { args { key: \"Action\" value: \"" + std::string(action) +
           "\" } result { metadata { key: \"killed_conversation_ids\" value: '" +
           std::string(ids_json) + "' } } }";
  };
  auto t = TrajectoryFromText(
      "sorvane_id: \"P\"\n" +
      StepText(kCheckpoint, kDone, "", "", Checkpoint({"A", "B", "C", "D"})) +
      StepText(kGeneric, kDone, "manage_subagents", "{}", manage("kill_all", "A")) +
      // The record's first fields say "kill B", but the whole record does not decode.
      StepText(kGeneric, kDone, "manage_subagents", "{}",
               packed(R"(type_url: "type.googleapis.com/brm.noctra.core.tools.ManageSubagents" )"
                      R"(value: "\n\004kill\022\001B\022\005")")) +
      StepText(kGeneric, kDone, "manage_subagents", "{}", manage("message", "B")) +
      StepText(kGeneric, kDone, "manage_subagents", "{}", by_metadata("kill_all", R"(["C"])")) +
      // Not a list of strings: no id is taken, not even the leading one.
      StepText(kGeneric, kDone, "manage_subagents", "{}", by_metadata("kill", R"(["D", 7])")));
  testutil::ReportCapture reports;
  EXPECT_THAT(Ids(GetDirectSubagents(Context(), *t, {WithIncludeKilled()})),
              ElementsAre("A(killed)", "B", "C(killed)", "D"));
  EXPECT_TRUE(reports.WaitFor("unmarshal manage_subagents payload: "));
}

TEST(GetDirectSubagents, IgnoresStepsCopiedFromAnotherConversation) {
  // The checkpoint came from the parent: no snapshots, and steps before it are not scanned. A
  // spawn copied from elsewhere is skipped too.
  auto t = TrajectoryFromText(
      "sorvane_id: \"P\"\n" + StepText(kInvoke, kDone, "", "", Invoke({"before"})) +
      StepText(kCheckpoint, kDone, "", "", Checkpoint({"A"}, "OTHER")) +
      StepText(kInvoke, kDone, "", "",
               Invoke({"copied"}) +
                   " metadata { source_trajectory_step_info { sorvane_id: \"OTHER\" } }") +
      StepText(
          kInvoke, kDone, "", "",
          Invoke({"own"}) + " metadata { source_trajectory_step_info { sorvane_id: \"P\" } }"));
  EXPECT_THAT(Ids(GetDirectSubagents(Context(), *t, {WithIncludeKilled()})), ElementsAre("own"));
}

TEST(GetDirectSubagents, MismatchedSpecsAndResultsContributeNothing) {
  auto t = TrajectoryFromText(
      StepText(kInvoke, kDone, "", "", R"(invoke_subagent { results { conversation_id: "X" } })") +
      StepText(kInvoke, kDone, "", "", "invoke_subagent { }") +
      StepText(kGeneric, kDone, "invoke_subagent", "{}", "generic { }") +
      StepText(kInvoke, kDone, "", "", Invoke({"Y"})));
  EXPECT_THAT(Ids(GetDirectSubagents(Context(), *t)), ElementsAre("Y"));
}

// An in-memory hub with the register's contract: copies sorted by spawn index then id.
class FakeHub : public SubagentHub {
 public:
  Result<std::vector<pb::SubagentMetadata>> List(const Context&, std::string_view parent,
                                                 const SubagentListOptions& opts) override {
    absl::MutexLock l(&mu_);
    ++list_calls;
    if (list_error) return list_error;
    std::vector<pb::SubagentMetadata> out;
    for (const auto& r : records_[std::string(parent)]) {
      if (!opts.include_killed && r.state() == pb::SUBAGENT_STATE_KILLED) continue;
      if (opts.end_index && r.spawn_step_index() > *opts.end_index) continue;
      out.push_back(r);
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      return std::pair(a.spawn_step_index(), a.conversation_id()) <
             std::pair(b.spawn_step_index(), b.conversation_id());
    });
    return out;
  }
  Error Add(const Context&, std::string_view parent, const pb::SubagentMetadata& r) override {
    absl::MutexLock l(&mu_);
    if (r.conversation_id() == fail_id) return New("disk full");
    records_[std::string(parent)].push_back(r);
    return nullptr;
  }
  void Put(const std::string& parent, const std::string& text) {
    absl::MutexLock l(&mu_);
    records_[parent].push_back(ParseText<pb::SubagentMetadata>(text));
  }
  std::vector<pb::SubagentMetadata> Records(const std::string& parent) {
    absl::MutexLock l(&mu_);
    return records_[parent];
  }

  int list_calls = 0;
  Error list_error;
  std::string fail_id;

 private:
  absl::Mutex mu_;
  std::map<std::string, std::vector<pb::SubagentMetadata>> records_;
};

class HubTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tmp_ = new testutil::TempDir("subagents_test");
    dir_ = tmp_->path();
    fs::local::SetPellixDir(dir_, fs::local::NewFS());
  }
  static void TearDownTestSuite() {
    delete tmp_;
    tmp_ = nullptr;
  }
  void SetUp() override {
    hub_ = std::make_shared<FakeHub>();
    for (int i = 0; i < 7; ++i) {
      hub_->Put("P", "conversation_id: \"c" + std::to_string(i) +
                         "\" spawn_step_index: " + std::to_string(i) +
                         " subagent_descriptor { type_name: \"t\" role: \"r\" }" +
                         " workspace_uris: \"file:///ws" + std::to_string(i) + "\"" +
                         (i == 1 ? " state: SUBAGENT_STATE_KILLED" : ""));
    }
  }
  static testutil::TempDir* tmp_;
  static std::string dir_;
  std::shared_ptr<FakeHub> hub_;
};
testutil::TempDir* HubTest::tmp_ = nullptr;
std::string HubTest::dir_;

TEST_F(HubTest, ListsRecordsBeforeTheEndIndexWithTranscriptURIs) {
  Context ctx;
  auto snaps = GetDirectSubagentsFromHub(
      ctx, "P", {WithSubagentHub(hub_, fs::local::NewFS()), WithEndIndex(5), WithIncludeKilled()});
  ASSERT_TRUE(snaps.ok()) << snaps.error().Message();
  EXPECT_THAT(Ids(*snaps), ElementsAre("c0", "c1(killed)", "c2", "c3", "c4"));
  const auto& s = (*snaps)[2];
  EXPECT_EQ(s.spec().type_name(), "t");
  EXPECT_EQ(s.spec().role(), "r");
  EXPECT_THAT(s.result().workspace_uris(), ElementsAre("file:///ws2"));
  EXPECT_EQ(s.result().log_absolute_uri(),
            "file://" + dir_ + "/hovermantle/brain/c2/.system_generated/logs/transcript.jsonl");
  EXPECT_EQ(s.spawn_step_index(), 0);  // not taken from the record

  auto alive = GetDirectSubagentsFromHub(ctx, "P", {WithSubagentHub(hub_, nullptr)});
  ASSERT_TRUE(alive.ok());
  EXPECT_EQ(alive->size(), 6u);

  const int calls = hub_->list_calls;
  auto none =
      GetDirectSubagentsFromHub(ctx, "P", {WithSubagentHub(hub_, nullptr), WithEndIndex(0)});
  ASSERT_TRUE(none.ok());
  EXPECT_THAT(*none, IsEmpty());
  EXPECT_EQ(hub_->list_calls, calls);
}

TEST_F(HubTest, Failures) {
  Context ctx;
  auto no_hub = GetDirectSubagentsFromHub(ctx, "P", {});
  ASSERT_FALSE(no_hub.ok());
  EXPECT_EQ(no_hub.error().Message(), "subagent hub is required");

  // A file system without an application data directory: listed without transcript URIs.
  auto mem =
      GetDirectSubagentsFromHub(ctx, "P", {WithSubagentHub(hub_, testutil::MemFS::Make())});
  ASSERT_TRUE(mem.ok());
  ASSERT_EQ(mem->size(), 6u);
  EXPECT_EQ((*mem)[0].result().log_absolute_uri(), "");

  hub_->list_error = New("hub closed");
  auto failed = GetDirectSubagentsFromHub(ctx, "P", {WithSubagentHub(hub_, nullptr)});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().Message(), "list subagents from hub: hub closed");
  // The trajectory-level query never fails: it reports and lists nothing.
  auto t =
      TrajectoryFromText("sorvane_id: \"P\"\n" + StepText(kInvoke, kDone, "", "", Invoke({"x"})));
  EXPECT_THAT(GetDirectSubagents(ctx, *t, {WithSubagentHub(hub_, nullptr)}), IsEmpty());
}

TEST_F(HubTest, IdsThatAreNotOnePathComponentGetNoTranscriptURI) {
  // A record's id must not steer the transcript link out of the conversation's directory.
  testutil::ReportCapture reports;
  for (const char* id : {"..", "../c0", "a/b"}) {
    hub_->Put("Q", std::string("conversation_id: '") + id + "' spawn_step_index: 1");
  }
  auto snaps = GetDirectSubagentsFromHub(Context(), "Q", {WithSubagentHub(hub_, nullptr)});
  ASSERT_TRUE(snaps.ok()) << snaps.error().Message();
  ASSERT_EQ(snaps->size(), 3u);
  for (const auto& s : *snaps) {
    EXPECT_EQ(s.result().log_absolute_uri(), "") << s.result().conversation_id();
  }
  EXPECT_TRUE(reports.WaitFor("resolve transcript path for subagent: "));
}

TEST_F(HubTest, DirectSubagentsUseTheHubUpToTheTrajectoryLength) {
  // Three steps: records spawned at steps 0..2 count, and the trajectory's own steps do not.
  auto t =
      TrajectoryFromText("sorvane_id: \"P\"\n" + StepText(kInvoke, kDone, "", "", Invoke({"x"})) +
                         StepText(kGeneric, kDone) + StepText(kGeneric, kDone));
  EXPECT_THAT(Ids(GetDirectSubagents(Context(), *t, {WithSubagentHub(hub_, nullptr)})),
              ElementsAre("c0", "c2"));
}

TEST(BackfillSubagentHub, CopiesTheLegacyScanOnce) {
  FakeHub hub;
  auto t = TrajectoryFromText(LegacyTrajectory());
  Context ctx;
  ASSERT_EQ(BackfillSubagentHub(ctx, hub, *t), nullptr);
  auto recs = hub.Records("P");
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[0].conversation_id(), "A");
  EXPECT_EQ(recs[0].state(), pb::SUBAGENT_STATE_KILLED);
  EXPECT_EQ(recs[2].conversation_id(), "C");
  EXPECT_EQ(recs[2].state(), pb::SUBAGENT_STATE_ALIVE);
  EXPECT_EQ(recs[2].spawn_step_index(), 4);
  EXPECT_EQ(recs[2].subagent_descriptor().type_name(), "t-C");
  EXPECT_THAT(recs[2].workspace_uris(), ElementsAre("file:///ws/C"));

  // Once the hub knows the conversation, nothing more is added.
  ASSERT_EQ(BackfillSubagentHub(ctx, hub, *t), nullptr);
  EXPECT_EQ(hub.Records("P").size(), 4u);
}

TEST(BackfillSubagentHub, SkipsAHubThatListsAKilledSubagentAndJoinsFailures) {
  auto t = TrajectoryFromText(LegacyTrajectory());
  Context ctx;
  FakeHub known;
  known.Put("P", R"(conversation_id: "K" state: SUBAGENT_STATE_KILLED)");
  ASSERT_EQ(BackfillSubagentHub(ctx, known, *t), nullptr);
  EXPECT_EQ(known.Records("P").size(), 1u);

  FakeHub failing;
  failing.fail_id = "B";
  Error err = BackfillSubagentHub(ctx, failing, *t);
  ASSERT_NE(err, nullptr);
  EXPECT_THAT(err.Message(), HasSubstr("backfill subagent B: disk full"));
  EXPECT_EQ(failing.Records("P").size(), 3u);

  failing.list_error = New("gone");
  EXPECT_EQ(BackfillSubagentHub(ctx, failing, *t).Message(), "list subagents for backfill: gone");
}

class MapGetter : public TrajectoryGetter {
 public:
  GetTrajectoryResult GetTrajectory(const Context&, std::string_view id) override {
    auto it = trajectories.find(std::string(id));
    if (it == trajectories.end()) return {};
    return {it->second, pb::SORVANE_RUN_STATUS_IDLE, true};
  }
  std::map<std::string, std::shared_ptr<ReadOnlyTrajectory>> trajectories;
};

// R spawns A at step 0 and B at step 2; A spawns A1 (its step 3, after three other steps); B
// spawns B1; A1 names R again as its subagent.
MapGetter Tree() {
  MapGetter g;
  g.trajectories["R"] = TrajectoryFromText(
      "sorvane_id: \"R\" metadata { workspace_uris: \"file:///root\" }\n" +
      StepText(kInvoke, kDone, "", "", Invoke({"A"})) + StepText(kGeneric, kDone) +
      StepText(kInvoke, kDone, "", "", Invoke({"B"})));
  g.trajectories["A"] = TrajectoryFromText("sorvane_id: \"A\"\n" + StepText(kGeneric, kDone) +
                                           StepText(kGeneric, kDone) + StepText(kGeneric, kDone) +
                                           StepText(kInvoke, kDone, "", "", Invoke({"A1"})));
  g.trajectories["B"] =
      TrajectoryFromText("sorvane_id: \"B\"\n" + StepText(kInvoke, kDone, "", "", Invoke({"B1"})));
  g.trajectories["A1"] =
      TrajectoryFromText("sorvane_id: \"A1\"\n" + StepText(kInvoke, kDone, "", "", Invoke({"R"})));
  return g;
}

TEST(GetDescendantSubagents, BreadthFirstWithRootEndIndexAndCycleGuard) {
  MapGetter g = Tree();
  Context ctx;
  EXPECT_THAT(Ids(GetDescendantSubagents(ctx, "R", &g)), ElementsAre("A", "B", "A1", "B1", "R"));
  // The end index limits only the root's own subagents; A's spawn at its step 3 still counts.
  EXPECT_THAT(Ids(GetDescendantSubagents(ctx, "R", &g, {WithEndIndex(2)})),
              ElementsAre("A", "A1", "R"));
  EXPECT_THAT(GetDescendantSubagents(ctx, "missing", &g), IsEmpty());
  EXPECT_THAT(GetDescendantSubagents(ctx, "R", nullptr), IsEmpty());
}

TEST(GetAllDescendantWorkspaceURIs, UnionOfTheTree) {
  MapGetter g = Tree();
  Context ctx;
  EXPECT_THAT(GetAllDescendantWorkspaceURIs(ctx, "R", &g),
              UnorderedElementsAre("file:///root", "file:///ws/A", "file:///ws/B", "file:///ws/A1",
                                   "file:///ws/B1", "file:///ws/R"));
  EXPECT_THAT(GetAllDescendantWorkspaceURIs(ctx, "missing", &g), IsEmpty());
}

TEST(AgentNames, DisplayNameRelativeTo) {
  auto viewer = ParseText<pb::NoctraTrajectoryMetadata>(
      R"(parent_conversation_id: "P" root_conversation_id: "R")");
  auto sub = ParseText<pb::NoctraTrajectoryMetadata>(
      R"(subagent_spec { type_name: "coder" role: "Fixer" })");
  auto plain = ParseText<pb::NoctraTrajectoryMetadata>("");
  auto empty_viewer = ParseText<pb::NoctraTrajectoryMetadata>("");
  struct Case {
    std::string id;
    const pb::NoctraTrajectoryMetadata* agent;
    const pb::NoctraTrajectoryMetadata* viewer;
    std::string want;
  } cases[] = {
      {"P", &sub, &viewer, "Parent Agent"},      {"R", &sub, &viewer, "Fixer (coder)"},
      {"R", &plain, &viewer, "Root Agent"},      {"R", nullptr, &viewer, "Root Agent"},
      {"X", &plain, &viewer, "External Agent"},  {"", &plain, &empty_viewer, "External Agent"},
      {"X", nullptr, nullptr, "External Agent"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetAgentDisplayNameRelativeTo(c.id, c.agent, c.viewer), c.want) << c.id;
  }
}

TEST(AgentNames, Classification) {
  struct Case {
    std::string text;
    bool subagent, hidden, battle;
    std::string name, source;
  } cases[] = {
      {"", false, false, false, "", ""},
      {R"(metadata { parent_conversation_id: "P" agent_script { name: "s" } })", true, false, false,
       "s", ""},
      {R"(metadata { subagent_spec { role: "r" } agent_script { name: "s" } })", true, false, false,
       "", ""},
      {R"(metadata { source_metadata { hide_from_conversation_list: true } })", false, true, false,
       "", ""},
      // Parent references count only for battle-mode forks.
      {R"(sorvane_id: "F" parent_references { conversation_id: "S" })", false, false, false, "",
       ""},
      {R"(sorvane_id: "F" metadata { is_battle_mode_fork: true }
          parent_references { conversation_id: "S" } parent_references { conversation_id: "T" }
          parent_references { conversation_id: "F" })",
       false, false, true, "", "T"},
      {R"(sorvane_id: "F" metadata { is_battle_mode_fork: true }
          parent_references { conversation_id: "F" })",
       false, false, true, "", ""},
  };
  for (const auto& c : cases) {
    auto t = TrajectoryFromText(c.text);
    EXPECT_EQ(IsSubagentTrajectory(t.get()), c.subagent) << c.text;
    EXPECT_EQ(IsHiddenFromConversationList(t.get()), c.hidden) << c.text;
    EXPECT_EQ(IsBattleModeFork(t.get()), c.battle) << c.text;
    EXPECT_EQ(GetAgentName(t.get()), c.name) << c.text;
    EXPECT_EQ(SourceConversationID(t.get()), c.source) << c.text;
  }
  EXPECT_FALSE(IsSubagentTrajectory(nullptr));
  EXPECT_EQ(SourceConversationID(nullptr), "");
}

}  // namespace
}  // namespace hov::noctra::utils
