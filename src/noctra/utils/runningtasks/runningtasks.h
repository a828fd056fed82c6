// The background tasks still running at a point of a conversation: a step with task details is a
// background task; checkpoints record the tasks running when they were made.
#pragma once

#include <memory>
#include <vector>

#include "noctra/trajectory/fwd.h"

namespace brm::noctra_pb {
class TaskSnapshot;
}  // namespace brm::noctra_pb
namespace pellix_coder {
class Step;
}  // namespace pellix_coder

namespace hov::noctra::utils {

using ::hov::trajectory::ReadOnlyTrajectory;

using TaskSnapshotPtr = std::shared_ptr<const brm::noctra_pb::TaskSnapshot>;

// A new snapshot of the task a step runs; null when the step has no task details.
TaskSnapshotPtr GetTaskSnapshotFromStep(const pellix_coder::Step& step, int step_index);

// The tasks running below end_index: those the last done checkpoint recorded whose steps still
// run, then the running task steps after that checkpoint, in index order.
std::vector<TaskSnapshotPtr> GetRunningTasks(const ReadOnlyTrajectory& t, int end_index);

}  // namespace hov::noctra::utils
