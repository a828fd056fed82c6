#include "noctra/utils/runningtasks/runningtasks.h"

#include <algorithm>

#include "noctra/utils/steputils/queries.h"
#include "noctra/utils/steputils/trajectory.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"

namespace hov::noctra::utils {

namespace pb = ::brm::noctra_pb;

namespace {

bool IsRunning(const ReadOnlyTrajectory& t, int i) {
  auto h = t.StepHeader(i);
  return h != nullptr && h->status == pb::NOCTRA_STEP_STATUS_RUNNING;
}

}  // namespace

TaskSnapshotPtr GetTaskSnapshotFromStep(const pellix_coder::Step& step, int step_index) {
  if (!step.has_task_details()) return nullptr;
  const auto& details = step.task_details();
  const auto& md = step.metadata();
  auto snap = std::make_shared<pb::TaskSnapshot>();
  snap->set_task_id(details.id());
  snap->set_tool_name(md.has_tool_call() ? md.tool_call().name() : "unknown");
  if (!details.title().empty()) {
    snap->set_tool_summary(details.title());
  } else if (!md.tool_summary().empty()) {
    snap->set_tool_summary(md.tool_summary());
  } else if (step.has_generic()) {
    auto it = step.generic().args().find("toolSummary");
    if (it != step.generic().args().end()) snap->set_tool_summary(it->second);
  }
  snap->set_description(details.description());
  if (md.has_created_at()) *snap->mutable_start_time() = md.created_at();
  snap->set_step_index(static_cast<uint32_t>(step_index));
  snap->set_log_uri(details.log_uri());
  snap->set_is_daemon(details.is_daemon());
  return snap;
}

std::vector<TaskSnapshotPtr> GetRunningTasks(const ReadOnlyTrajectory& t, int end_index) {
  std::vector<TaskSnapshotPtr> out;
  // Steps past the end of the trajectory hold no task: a caller's huge end index must not spin,
  // neither in the checkpoint search nor in the scan after it.
  const int last = std::min(end_index, t.NumSteps());
  auto cp = GetPreviousStepOfTypeAndStatus(t, pb::NOCTRA_STEP_TYPE_CHECKPOINT,
                                           pb::NOCTRA_STEP_STATUS_DONE, last);
  if (cp.value != nullptr && cp.value->has_checkpoint()) {
    for (const auto& snap : cp.value->checkpoint().running_task_snapshots()) {
      if (IsRunning(t, static_cast<int>(snap.step_index()))) {
        // Shares the checkpoint's own snapshot rather than copying it.
        out.emplace_back(cp.value, &snap);
      }
    }
  }
  for (int k = cp.index + 1; k < last; ++k) {
    if (!IsRunning(t, k)) continue;
    auto step = t.Step(k);
    if (step == nullptr) continue;
    if (auto snap = GetTaskSnapshotFromStep(*step, k)) out.push_back(std::move(snap));
  }
  return out;
}

}  // namespace hov::noctra::utils
