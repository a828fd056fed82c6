#include "noctra/utils/filediffs/filediffs.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "language_server_pb/language_server.pb.h"
#include "noctra/rehydration/rehydration.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"
#include "testing/noctra/steps.h"

namespace hov::noctra::utils {
namespace {

using brm::noctra_pb::TrajectoryFileDiff;
using testutil::ParseText;
using testutil::TrajectoryFromText;

// A code action step editing `uri`; `lines` holds (type letter, text) of a whole-file block.
std::string Edit(const std::string& uri, int end_line,
                 std::initializer_list<std::pair<char, std::string>> lines,
                 const std::string& extra = "", bool create = false) {
  std::string ud;
  for (const auto& [t, text] : lines) {
    const char* type = t == 'I'   ? "UNIFIED_DIFF_LINE_TYPE_INSERT"
                       : t == 'D' ? "UNIFIED_DIFF_LINE_TYPE_DELETE"
                                  : "UNIFIED_DIFF_LINE_TYPE_UNCHANGED";
    ud += "lines { text: \"" + text + "\" type: " + type + " } ";
  }
  return "steps { type: NOCTRA_STEP_TYPE_CODE_ACTION " + extra +
         " code_action { action_result { edit { create_file: " + (create ? "true" : "false") +
         " absolute_uri: \"" + uri + "\" diff { start_line: 0 end_line: " +
         std::to_string(end_line) + " unified_diff { " + ud + "} } } } } }\n";
}

const std::string kA = "file:///w/a.txt";
const std::string kB = "file:///w/b.txt";
const std::string kC = "file:///w/c.txt";
const std::string kModel =
    "metadata { source: NOCTRA_STEP_SOURCE_MODEL completed_at { seconds: 77 } }";

std::shared_ptr<ReadOnlyTrajectory> Conversation() {
  return TrajectoryFromText(
      "steps { type: NOCTRA_STEP_TYPE_USER_INPUT user_input {} }\n" +      // 0
      Edit(kA, 0, {{'I', "one"}}, kModel, /*create=*/true) +                // 1
      Edit(kB, 1, {{'D', "b"}, {'I', "B"}}) +                              // 2
      Edit(kA, 1, {{'D', "one"}, {'I', "two"}}) +                          // 3
      Edit(kB, 1, {{'D', "B"}, {'I', "b"}}) +                              // 4: restores b
      Edit(kC, 1, {{'D', "c"}, {'I', "C"}}, "status: NOCTRA_STEP_STATUS_CLEARED"));  // 5
}

TEST(TrajectoryFileDiffsTest, ReplayBuildsIndexOnlyEntries) {
  auto diffs = ComputeTrajectoryFileDiffs(*Conversation());
  ASSERT_EQ(diffs.size(), 3u);
  const TrajectoryFileDiff& a = diffs[0];
  EXPECT_EQ(a.uri(), kA);
  EXPECT_EQ(a.first_touched_step_index(), 1u);
  EXPECT_EQ(a.last_touched_step_index(), 3u);
  EXPECT_EQ(a.original_content_hash(), ContentHash(""));  // a new file
  EXPECT_EQ(a.original_content(), "");
  EXPECT_EQ(a.modified_content(), "");
  EXPECT_TRUE(a.has_model_edited());
  EXPECT_FALSE(a.is_noop());
  EXPECT_EQ(a.last_modified_at().seconds(), 0);  // from the latest edit, which has none

  const TrajectoryFileDiff& b = diffs[1];
  EXPECT_EQ(b.first_touched_step_index(), 2u);
  EXPECT_EQ(b.last_touched_step_index(), 4u);
  EXPECT_TRUE(b.is_noop());  // by hash
  EXPECT_FALSE(b.has_model_edited());
}

TEST(TrajectoryFileDiffsTest, GetRebuildsTextsAndListsUnavailable) {
  auto t = Conversation();
  auto r = GetTrajectoryFileDiffs(Context::Background(), *t, {});
  ASSERT_EQ(r.diffs_size(), 2);
  EXPECT_EQ(r.diffs(0).uri(), kA);
  EXPECT_EQ(r.diffs(0).original_content(), "");
  EXPECT_EQ(r.diffs(0).modified_content(), "two");
  EXPECT_FALSE(r.diffs(0).is_noop());
  EXPECT_EQ(r.diffs(1).original_content(), "b");
  EXPECT_EQ(r.diffs(1).modified_content(), "b");
  EXPECT_TRUE(r.diffs(1).is_noop());
  ASSERT_EQ(r.unavailable_uris_size(), 1);  // its touch step was cleared
  EXPECT_EQ(r.unavailable_uris(0), kC);

  auto only_b = GetTrajectoryFileDiffs(Context::Background(), *t, {kB});
  ASSERT_EQ(only_b.diffs_size(), 1);
  EXPECT_EQ(only_b.diffs(0).uri(), kB);
  EXPECT_EQ(only_b.unavailable_uris_size(), 0);
}

TEST(TrajectoryFileDiffsTest, ReconstructRejectsBadTouchRange) {
  auto t = Conversation();
  TrajectoryFileDiff d;
  d.set_uri(kA);
  d.set_first_touched_step_index(3);
  d.set_last_touched_step_index(1);
  auto r = ReconstructFileDiffContents(*t, d);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(),
            "index-only diff for \"file:///w/a.txt\" has invalid touch range [3, 1]");
}

TEST(TrajectoryFileDiffsTest, ReconstructReadsTouchStepsRehydrated) {
  // A generic step that packs its typed edit the older way, under the result's data map.
  std::string typed = Edit(kA, 1, {{'D', "a"}, {'I', "A"}});
  typed = typed.substr(std::string("steps { ").size());
  typed.resize(typed.size() - std::string(" }\n").size());
  auto t = TrajectoryFromText(
      "steps { type: NOCTRA_STEP_TYPE_GENERIC generic { result { data { key: "
      "\"__original_noctra_step\" value { [type.googleapis.com/pellix_coder.Step] { " +
      typed + " } } } } } }\n");
  TrajectoryFileDiff d;
  d.set_uri(kA);
  d.set_first_touched_step_index(0);
  d.set_last_touched_step_index(0);
  auto r = ReconstructFileDiffContents(*t, d);
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_EQ(r->first, "a");
  EXPECT_EQ(r->second, "A");
}

TEST(TrajectoryFileDiffsTest, ReplayReadsStoredStepsThroughRehydratingWrappers) {
  // Step 1 packs its typed edit the older way, which only rehydration unpacks: read as stored it
  // holds no edit, read rehydrated it would add an entry. The replay must see the stored steps
  // however the trajectory is handed over.
  std::string typed = Edit(kA, 1, {{'D', "a"}, {'I', "A"}});
  typed = typed.substr(std::string("steps { ").size());
  typed.resize(typed.size() - std::string(" }\n").size());
  auto stored = TrajectoryFromText(
      Edit(kB, 1, {{'D', "b"}, {'I', "B"}}) +
      "steps { type: NOCTRA_STEP_TYPE_GENERIC generic { result { data { key: "
      "\"__original_noctra_step\" value { [type.googleapis.com/pellix_coder.Step] { " +
      typed + " } } } } } }\n");
  auto serialized = [](const TrajectoryFileDiffs& diffs) {
    std::vector<std::string> out;
    for (const auto& d : diffs) out.push_back(d.SerializeAsString());
    return out;
  };
  auto want = ComputeTrajectoryFileDiffs(*stored);
  ASSERT_EQ(want.size(), 1u);
  EXPECT_EQ(want[0].uri(), kB);
  auto wrapped = rehydration::NewRehydratingReadOnlyTrajectory(stored);
  ASSERT_NE(wrapped, stored);
  EXPECT_EQ(serialized(ComputeTrajectoryFileDiffs(*wrapped)), serialized(want));
}

TEST(TrajectoryFileDiffsTest, CheckpointSeedsReplayAndOldFormatStaysFullText) {
  TrajectoryFileDiff old;
  old.set_uri("file:///w/old.txt");
  old.set_original_content("o");
  old.set_modified_content("p");
  auto traj = ParseText<pellix_coder::Trajectory>(
      Edit(kA, 0, {{'I', "before checkpoint"}}) +
      "steps { type: NOCTRA_STEP_TYPE_CHECKPOINT status: NOCTRA_STEP_STATUS_DONE checkpoint {"
      " accumulated_sections { key: \"file_diffs\" items { id: \"nil\" } } } }\n" +
      Edit("file:///w/old.txt", 1, {{'D', "p"}, {'I', "o"}}));
  traj.mutable_steps(1)
      ->mutable_checkpoint()
      ->mutable_accumulated_sections(0)
      ->add_items()
      ->mutable_value()
      ->PackFrom(old);
  auto t = WrapProto(std::make_shared<const pellix_coder::Trajectory>(traj));

  auto diffs = ComputeTrajectoryFileDiffs(*t);
  ASSERT_EQ(diffs.size(), 1u);  // the edit before the checkpoint is not replayed
  EXPECT_FALSE(diffs[0].has_first_touched_step_index());
  EXPECT_EQ(diffs[0].last_touched_step_index(), 2u);
  EXPECT_EQ(diffs[0].original_content(), "o");
  EXPECT_EQ(diffs[0].modified_content(), "o");
  EXPECT_TRUE(diffs[0].is_noop());
}

TEST(TrajectoryFileDiffsTest, CheckpointWithoutDiffsFallsBackToFullReplay) {
  auto t = TrajectoryFromText(
      Edit(kA, 0, {{'I', "x"}}) +
      "steps { type: NOCTRA_STEP_TYPE_CHECKPOINT status: NOCTRA_STEP_STATUS_DONE"
      " checkpoint {} }\n" +
      Edit(kB, 1, {{'D', "b"}, {'I', "B"}}));
  auto diffs = ComputeTrajectoryFileDiffs(*t);
  ASSERT_EQ(diffs.size(), 2u);
  EXPECT_EQ(diffs[0].uri(), kA);
  EXPECT_EQ(diffs[1].uri(), kB);
}

TEST(TrajectoryFileDiffsTest, CheckpointsWithoutDiffsFallBackToAnEarlierOne) {
  // The two newest checkpoints hold nothing and have edits before them: the list comes from the
  // oldest one (its older-format field), and replay starts right after that checkpoint.
  const std::string kOld = "file:///w/old.txt";
  const std::string empty_checkpoint =
      "steps { type: NOCTRA_STEP_TYPE_CHECKPOINT status: NOCTRA_STEP_STATUS_DONE checkpoint {} }\n";
  auto t = TrajectoryFromText(
      Edit(kA, 0, {{'I', "x"}}) +  // 0: covered by the checkpoint below, never replayed
      "steps { type: NOCTRA_STEP_TYPE_CHECKPOINT status: NOCTRA_STEP_STATUS_DONE checkpoint {"
      " trajectory_file_diffs { uri: \"" + kOld +
      "\" original_content: \"o\" modified_content: \"p\" } } }\n" +  // 1
      Edit(kB, 1, {{'D', "b"}, {'I', "B"}}) +                          // 2
      empty_checkpoint + empty_checkpoint +                            // 3, 4
      Edit(kC, 1, {{'D', "c"}, {'I', "C"}}));                          // 5
  auto diffs = ComputeTrajectoryFileDiffs(*t);
  std::vector<std::string> uris;
  for (const auto& d : diffs) uris.push_back(d.uri());
  EXPECT_EQ(uris, (std::vector<std::string>{kOld, kB, kC}));
  ASSERT_EQ(diffs.size(), 3u);
  EXPECT_EQ(diffs[0].original_content(), "o");
  EXPECT_EQ(diffs[0].modified_content(), "p");
  EXPECT_EQ(diffs[1].first_touched_step_index(), 2u);
  EXPECT_EQ(diffs[2].first_touched_step_index(), 5u);
}

TEST(TrajectoryFileDiffsTest, InvalidUTF8IsReplaced) {
  EXPECT_EQ(ContentHash("a\xff"), ContentHash("a\xEF\xBF\xBD"));
  EXPECT_EQ(ContentHash("").size(), 32u);
  TrajectoryFileDiffs diffs;
  auto step = ParseText<pellix_coder::Step>(
      R"pb(type: NOCTRA_STEP_TYPE_CODE_ACTION
           code_action { action_result { edit {
             absolute_uri: "file:///w/u.txt"
             diff { start_line: 0 end_line: 1 unified_diff {
               lines { text: "x" type: UNIFIED_DIFF_LINE_TYPE_DELETE }
               lines { text: "y" type: UNIFIED_DIFF_LINE_TYPE_INSERT } } } } } })pb");
  step.mutable_code_action()
      ->mutable_action_result()
      ->mutable_edit()
      ->mutable_diff()
      ->mutable_unified_diff()
      ->mutable_lines(0)
      ->set_text("a\xff");
  ASSERT_EQ(UpdateTrajectoryFileDiffsForStep(diffs, step, 4), 0);
  EXPECT_EQ(diffs[0].original_content_hash(), ContentHash("a\xEF\xBF\xBD"));
  // A step without an edit changes nothing.
  EXPECT_EQ(UpdateTrajectoryFileDiffsForStep(
                diffs, ParseText<pellix_coder::Step>("type: NOCTRA_STEP_TYPE_GENERIC"), 5),
            -1);
}

}  // namespace
}  // namespace hov::noctra::utils
