// Strips steps, trajectory updates and trajectory metadata of what a display, a summary or a
// subscriber does not need (file contents, raw tool output, diffs, prompts, configurations)
// before they leave the engine. Nothing is cut to a size: a field is kept whole or emptied, and
// no marker is written. What a display still needs is kept, computed first where necessary (an
// edit's line counts are taken before its diff goes).
//
// Every operation but WithoutSubagentConfigs and DisplayMetadata changes the message it is given:
// truncate only messages you own or have copied, and never one another thread is using.
#pragma once

#include <memory>

#include "base/errors/errors.h"
#include "noctra/utils/steputils/trajectory.h"

namespace brm::noctra_pb {
class NoctraStepGeneratorMetadata;
class NoctraTrajectoryMetadata;
}  // namespace brm::noctra_pb
namespace brm::vostra_noctra_pb {
class AgentStateUpdate;
class TrajectoryUpdate;
}  // namespace brm::vostra_noctra_pb

namespace hov::truncator {

using Step = ::pellix_coder::Step;
using StepPtr = ::hov::noctra::utils::StepPtr;

// The engine's step truncator. Holds nothing; one value serves everybody.
class TrajectoryTruncator final : public ::hov::noctra::utils::TrajectoryStepTruncator {
 public:
  // Steps handed out as shared read-only messages cannot be changed where they are, so the
  // result is a truncated copy (the step itself for a cleared step or null).
  StepPtr TruncateStep(StepPtr step) override;
};

// Truncates `step` in place unless its status is cleared; returns `step`. Null stays null.
Step* TruncateStep(Step* step);
// The same, for callers that expect an error; it is always none.
Error TruncateStepInPlace(Step* step);
// Truncates the step, then every step of its subtrajectory, depth first, whatever their status.
void TruncateStepRecursive(Step* step);
// The per-step rules alone: the payload of the step's kind, then its metadata.
void TruncateStepInternal(Step* step);

// Keeps of the generator metadata only the model it ran with: the chat model's prompts and the
// planner configuration go, the model name and model stay.
void TruncateGeneratorMetadataInPlace(brm::noctra_pb::NoctraStepGeneratorMetadata* metadata);
// Truncates the main and every subtrajectory update in place.
void TruncateUpdateInPlace(brm::vostra_noctra_pb::AgentStateUpdate* update);
// Truncates the update's steps (cleared ones excepted) and generator metadata in place.
void TruncateTrajectoryUpdateInPlace(brm::vostra_noctra_pb::TrajectoryUpdate* update);

// The update without the configurations that subtrajectory metadata carries. When no
// subtrajectory update has metadata, `update` itself is returned; otherwise a changed copy, and
// `update` stays as it was.
std::shared_ptr<const brm::vostra_noctra_pb::AgentStateUpdate> WithoutSubagentConfigs(
    std::shared_ptr<const brm::vostra_noctra_pb::AgentStateUpdate> update);

// A copy of the metadata as lists and summaries show it (no agent configuration, experiment ids,
// script beyond its name, or subagent prompt); null for null.
std::unique_ptr<brm::noctra_pb::NoctraTrajectoryMetadata> DisplayMetadata(
    const brm::noctra_pb::NoctraTrajectoryMetadata* metadata);

}  // namespace hov::truncator
