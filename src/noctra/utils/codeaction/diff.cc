#include "noctra/utils/codeaction/diff.h"

#include "language_server_pb/language_server.pb.h"
#include "noctra/rehydration/rehydration.h"
#include "noctra/utils/helpers/values.h"
#include "noctra/utils/stepfiles/targets.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"

namespace hov::noctra::utils {

Result<brm::language_server_pb::GetCodeActionDiffResponse> GetCodeActionDiff(
    const Context& /*ctx*/, const ReadOnlyTrajectory& trajectory, int step_index) {
  if (step_index < 0 || step_index >= trajectory.NumSteps()) {
    return Errorf("step index %d is out of bounds: %w", step_index, ErrStepIndexOutOfBounds);
  }
  brm::language_server_pb::GetCodeActionDiffResponse response;
  const StepPtr step = trajectory.Step(step_index);
  if (auto edit = ExtractFileEdit(step.get())) {
    if (!edit->has_diff() || !edit->diff().has_unified_diff()) {
      return Errorf("step index %d has no diff: %w", step_index, ErrCodeActionNoDiff);
    }
    *response.mutable_diff() = edit->diff();
    return response;
  }
  // Read the step rehydrated: a generic step may stand for a code action in a form that
  // ExtractFileEdit does not unpack (the older packing, or a failed tool call). Rehydrating a
  // step that already is typed returns it unchanged.
  const StepPtr typed = rehydration::RehydrateStep(step);
  if (typed == nullptr || typed->type() != brm::noctra_pb::NOCTRA_STEP_TYPE_CODE_ACTION) {
    return Errorf("step index %d is not a code action step: %w", step_index,
                  ErrNotCodeActionStep);
  }
  const auto& result = typed->code_action().action_result();
  if (!result.has_edit() || !result.edit().has_diff() || !result.edit().diff().has_unified_diff()) {
    return Errorf("step index %d has no diff: %w", step_index, ErrCodeActionNoDiff);
  }
  *response.mutable_diff() = result.edit().diff();
  return response;
}

}  // namespace hov::noctra::utils
