#include "noctra/utils/overlay/overlay.h"

namespace hov::overlay {

Result<noctra::utils::FileDiffMap> TurnDiffComputer::ComputeDiff(
    const Context&, const noctra::utils::ReadOnlyTrajectory&, int, int,
    const noctra::utils::IncludeFunc&) {
  return ErrTurnDiffComputerNotApplicable;
}

}  // namespace hov::overlay
