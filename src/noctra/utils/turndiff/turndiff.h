// Turn diffs: per file, how the agent changed it during one turn (from an explicit user message
// up to the next one). Several sources are asked in order; workspace-snapshot sources come
// first and the edits recorded in the trajectory fill the gaps.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fs/workspace_manager/workspace_info.h"
#include "noctra/trajectory/trajectory.h"
#include "noctra/utils/turndiff/computer/computer.h"

namespace hov::noctra::utils {

struct TurnDiffOptions {
  std::vector<std::string> FileURIs;  // non-empty: keep only these URIs (exact strings)
  bool StatsOnly = false;             // drop the contents, keep the counts
};

// Never fails: failing sources are reported and skipped. Steps are read rehydrated (the
// trajectory is wrapped unless it already rehydrates).
brm::language_server_pb::GetTurnDiffResponse GetTurnDiffWithOptions(
    const Context& ctx, std::shared_ptr<ReadOnlyTrajectory> t, int step_index,
    const workspace_manager::WorkspaceInfos& workspace_infos, const TurnDiffOptions& options);

// Drops files not in `file_uris` (when non-empty), empties contents when stats-only and
// recomputes the totals. Changes `response` in place.
void FilterTurnDiffResponse(brm::language_server_pb::GetTurnDiffResponse& response,
                            const std::vector<std::string>& file_uris, bool stats_only);

// The workspace-snapshot source. Snapshots are not kept by this engine, so it answers
// ErrTurnDiffComputerNotApplicable (values.h).
class VtwsTurnDiffComputer final : public TurnDiffComputer {
 public:
  // `snapshot_finder`: the underlying trajectory's finder; null when it offers none.
  VtwsTurnDiffComputer(workspace_manager::WorkspaceInfos infos,
                       std::shared_ptr<const trajectory::ExecutionSnapshotFinder> snapshot_finder)
      : WorkspaceInfos(std::move(infos)), snapshot_finder_(std::move(snapshot_finder)) {}
  Result<FileDiffMap> ComputeDiff(const Context& ctx, const ReadOnlyTrajectory& t, int start,
                                  int end_exclusive, const IncludeFunc& include) override;
  workspace_manager::WorkspaceInfos WorkspaceInfos;
  std::shared_ptr<const trajectory::ExecutionSnapshotFinder> snapshot_finder_;
};

// Works from the applied edits of the turn's code action steps.
class TrajectoryTurnDiffComputer final : public TurnDiffComputer {
 public:
  explicit TrajectoryTurnDiffComputer(bool artifacts_only) : artifacts_only_(artifacts_only) {}
  Result<FileDiffMap> ComputeDiff(const Context& ctx, const ReadOnlyTrajectory& t, int start,
                                  int end_exclusive, const IncludeFunc& include) override;

 private:
  bool artifacts_only_;
};

// True for a user input step that the user wrote explicitly (not an implicit or system input).
bool IsUserExplicitInputStep(const ReadOnlyTrajectory& t, int index);

// The notebook text with every cell's outputs emptied; text that is not a notebook object
// comes back unchanged.
std::string SanitizeNotebookForDiff(std::string_view text);

}  // namespace hov::noctra::utils
