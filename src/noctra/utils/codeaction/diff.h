// The diff block that one edit step applied, for a client that shows a single edit.
#pragma once

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "noctra/utils/steputils/trajectory.h"

namespace brm::language_server_pb {
class GetCodeActionDiffResponse;
}  // namespace brm::language_server_pb

namespace hov::noctra::utils {

// Fails with ErrStepIndexOutOfBounds, ErrNotCodeActionStep or ErrCodeActionNoDiff (values.h),
// each wrapped with the step index.
Result<brm::language_server_pb::GetCodeActionDiffResponse> GetCodeActionDiff(
    const Context& ctx, const ReadOnlyTrajectory& trajectory, int step_index);

}  // namespace hov::noctra::utils
