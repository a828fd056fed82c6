// The summary record that conversation lists show in place of a whole trajectory: its one-line
// preview, waiting steps, times and flags; and the cut-down form kept for display.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context/context.h"
#include "noctra/utils/steputils/trajectory.h"

namespace brm::noctra_pb {
enum SorvaneRunStatus : int;
}  // namespace brm::noctra_pb
namespace brm::vostra_noctra_pb {
class SorvaneTrajectorySummary;
}  // namespace brm::vostra_noctra_pb

namespace hov::noctra::utils {

using SorvaneTrajectorySummary = brm::vostra_noctra_pb::SorvaneTrajectorySummary;
using SorvaneTrajectorySummaryPtr = std::shared_ptr<const SorvaneTrajectorySummary>;

// A conversation's stored summary by its id; null when there is none.
using SummaryLookup = std::function<SorvaneTrajectorySummaryPtr(std::string_view conversation_id)>;

struct SorvaneSummaryConfig {
  bool not_fully_idle = false;
  SummaryLookup summary_lookup;
  std::optional<bool> killed;
  bool fork_provenance_enabled = false;
  uint32_t background_task_count = 0;
  bool has_running_subagents = false;
};
// Applied in order; a later option overrides an earlier one.
using SorvaneSummaryOption = std::function<void(SorvaneSummaryConfig&)>;

SorvaneSummaryOption WithNotFullyIdle(bool not_fully_idle);
SorvaneSummaryOption WithSummaryLookup(SummaryLookup lookup);
// Used only for subagent conversations.
SorvaneSummaryOption WithKilled(bool killed);
SorvaneSummaryOption WithForkProvenance(bool enabled);
// Negative counts become 0.
SorvaneSummaryOption WithBackgroundTaskCount(int64_t count);
SorvaneSummaryOption WithHasRunningSubagents(bool running);

// A new summary of the trajectory. Waiting steps go through the truncator when one is given.
std::unique_ptr<SorvaneTrajectorySummary> TrajectoryToSorvaneSummary(
    const Context& ctx, const ReadOnlyTrajectory& t, brm::noctra_pb::SorvaneRunStatus status,
    TrajectoryStepTruncator* truncator, const std::vector<SorvaneSummaryOption>& opts = {});

// The conversation's one-line preview: a checkpoint's user intent or the user's first message
// that reads as a sentence, looked for among the first 50 steps; for a battle-mode parent without
// its own, the first child's stored preview.
std::string GetTrajectorySummaryPreview(const ReadOnlyTrajectory& t, const SummaryLookup& lookup);

// The first line of the trimmed text, trimmed again and cut to at most 500 bytes of whole
// characters.
std::string TruncateSummaryPreview(std::string_view text);

// Replaces the stored metadata by its display copy and cuts the preview; nothing for null.
void StripSummaryTrajectoryMetadata(SorvaneTrajectorySummary* summary);

}  // namespace hov::noctra::utils
