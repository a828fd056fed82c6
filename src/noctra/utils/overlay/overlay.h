// The turn-diff source that reads the conversation's overlay of workspace snapshots. Overlays
// are not kept by this engine, so it answers ErrTurnDiffComputerNotApplicable and the caller
// falls back to the next source.
#pragma once

#include "base/errors/errors.h"
#include "fs/workspace_manager/workspace_info.h"
#include "noctra/utils/turndiff/computer/computer.h"

namespace hov::overlay {

// Distinct from the engine's own "not applicable" error although it reads the same.
HOV_SENTINEL_ERROR(ErrTurnDiffComputerNotApplicable, "turn diff computer not applicable");

class TurnDiffComputer final : public noctra::utils::TurnDiffComputer {
 public:
  explicit TurnDiffComputer(workspace_manager::WorkspaceInfos infos)
      : WorkspaceInfos(std::move(infos)) {}

  Result<noctra::utils::FileDiffMap> ComputeDiff(const Context& ctx,
                                                 const noctra::utils::ReadOnlyTrajectory& t,
                                                 int start, int end_exclusive,
                                                 const noctra::utils::IncludeFunc& include)
      override;

  workspace_manager::WorkspaceInfos WorkspaceInfos;
};

}  // namespace hov::overlay
