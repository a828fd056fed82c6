#include "noctra/utils/runningtasks/runningtasks.h"

#include <limits>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/noctra/steps.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"

namespace hov::noctra::utils {
namespace {

using testutil::ParseText;
using testutil::TrajectoryFromText;

std::vector<std::string> Ids(const std::vector<TaskSnapshotPtr>& snaps) {
  std::vector<std::string> ids;
  for (const auto& s : snaps) ids.push_back(s->task_id() + "@" + std::to_string(s->step_index()));
  return ids;
}

TEST(GetTaskSnapshotFromStepTest, FillsFromDetailsAndMetadata) {
  auto step = ParseText<pellix_coder::Step>(R"pb(
    task_details { id: "t1" log_uri: "file:///log" description: "build" is_daemon: true }
    metadata {
      created_at { seconds: 100 nanos: 5 }
      tool_call { name: "run_command" }
      tool_summary: "Running make"
    }
    generic { args { key: "toolSummary" value: "from args" } }
  )pb");
  auto snap = GetTaskSnapshotFromStep(step, 7);
  ASSERT_NE(snap, nullptr);
  EXPECT_EQ(snap->task_id(), "t1");
  EXPECT_EQ(snap->tool_name(), "run_command");
  EXPECT_EQ(snap->tool_summary(), "Running make");  // no title: the metadata's summary
  EXPECT_EQ(snap->description(), "build");
  EXPECT_EQ(snap->start_time().seconds(), 100);
  EXPECT_EQ(snap->start_time().nanos(), 5);
  EXPECT_EQ(snap->step_index(), 7u);
  EXPECT_EQ(snap->log_uri(), "file:///log");
  EXPECT_TRUE(snap->is_daemon());

  step.mutable_task_details()->set_title("Title wins");
  EXPECT_EQ(GetTaskSnapshotFromStep(step, 7)->tool_summary(), "Title wins");
  step.mutable_task_details()->clear_title();
  step.mutable_metadata()->clear_tool_summary();
  EXPECT_EQ(GetTaskSnapshotFromStep(step, 7)->tool_summary(), "from args");

  step.mutable_metadata()->clear_tool_call();
  EXPECT_EQ(GetTaskSnapshotFromStep(step, 7)->tool_name(), "unknown");

  step.clear_task_details();
  EXPECT_EQ(GetTaskSnapshotFromStep(step, 7), nullptr);
}

// A running task step with the given id.
std::string Task(const std::string& id, const std::string& status) {
  return "steps { status: " + status + " task_details { id: \"" + id + "\" } }";
}

TEST(GetRunningTasksTest, CheckpointSnapshotsStillRunningThenLaterTasks) {
  auto t = TrajectoryFromText(
      Task("a", "NOCTRA_STEP_STATUS_RUNNING") +  // 0: still running, recorded by the checkpoint
      Task("b", "NOCTRA_STEP_STATUS_DONE") +     // 1: recorded, finished since
      R"(steps { type: NOCTRA_STEP_TYPE_CHECKPOINT status: NOCTRA_STEP_STATUS_DONE
                 checkpoint { running_task_snapshots { task_id: "a" step_index: 0 }
                              running_task_snapshots { task_id: "b" step_index: 1 }
                              running_task_snapshots { task_id: "gone" step_index: 99 } } })" +
      // 3: a later checkpoint that failed is not the one read.
      R"(steps { type: NOCTRA_STEP_TYPE_CHECKPOINT status: NOCTRA_STEP_STATUS_ERROR
                 checkpoint { running_task_snapshots { task_id: "x" step_index: 0 } } })" +
      Task("c", "NOCTRA_STEP_STATUS_RUNNING") +  // 4: started after the checkpoint
      "steps { status: NOCTRA_STEP_STATUS_RUNNING }" +  // 5: running, but no task
      Task("d", "NOCTRA_STEP_STATUS_DONE") +      // 6
      Task("e", "NOCTRA_STEP_STATUS_RUNNING"));   // 7: at the end index, not included
  EXPECT_EQ(Ids(GetRunningTasks(*t, 7)), (std::vector<std::string>{"a@0", "c@4"}));
  EXPECT_EQ(Ids(GetRunningTasks(*t, 8)), (std::vector<std::string>{"a@0", "c@4", "e@7"}));
  // An end index far past the trajectory is the trajectory's end, found without walking to it.
  EXPECT_EQ(Ids(GetRunningTasks(*t, std::numeric_limits<int>::max())),
            (std::vector<std::string>{"a@0", "c@4", "e@7"}));
  // Before the checkpoint: scanned from index 0.
  EXPECT_EQ(Ids(GetRunningTasks(*t, 2)), (std::vector<std::string>{"a@0"}));
}

TEST(GetRunningTasksTest, WithoutDoneCheckpointScansFromStart) {
  auto t = TrajectoryFromText(Task("a", "NOCTRA_STEP_STATUS_RUNNING") +
                              Task("b", "NOCTRA_STEP_STATUS_RUNNING"));
  EXPECT_EQ(Ids(GetRunningTasks(*t, 2)), (std::vector<std::string>{"a@0", "b@1"}));
  EXPECT_TRUE(GetRunningTasks(*TrajectoryFromText(""), 0).empty());
}

}  // namespace
}  // namespace hov::noctra::utils
