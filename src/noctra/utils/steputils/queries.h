// Questions the engine asks a conversation's trajectory: the last step of a kind, the n-th usable
// checkpoint counting back, steps in a time window, tool calls in a range, the parent and fork
// boundaries, the newest chat-start metadata; and three rewriters of steps and metadata.
// Every query that looks for one step returns it with its index; not found is null with -1.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "absl/time/time.h"
#include "base/context/context.h"
#include "noctra/utils/steputils/trajectory.h"

namespace brm::noctra_pb {
class NoctraStepCheckpoint;
}  // namespace brm::noctra_pb

namespace hov::noctra::utils {

template <class T>
struct Indexed {
  std::shared_ptr<const T> value;  // null when not found (or found without the wanted payload)
  int index = -1;
};

using StepFilter = std::function<bool(const StepView&)>;
using CheckpointResult = Indexed<brm::noctra_pb::NoctraStepCheckpoint>;

CheckpointResult GetNthCheckpointStepFromEnd(const ReadOnlyTrajectory& t, int n);
CheckpointResult GetNthCheckpointStepBeforeIndex(const ReadOnlyTrajectory& t, int n, int before);

Indexed<StepView> GetLastStepWithFilters(const ReadOnlyTrajectory& t,
                                         std::span<const StepFilter> filters = {});
Indexed<StepView> GetLastStepWithFiltersBeforeIndex(const ReadOnlyTrajectory& t, int before,
                                                    std::span<const StepFilter> filters = {});

Indexed<Step> GetLastStepOfType(const ReadOnlyTrajectory& t, brm::noctra_pb::NoctraStepType type);
// The caller passes a before index of at most NumSteps.
Indexed<Step> GetPreviousStepOfType(const ReadOnlyTrajectory& t,
                                    brm::noctra_pb::NoctraStepType type, int before);
Indexed<Step> GetPreviousStepOfTypeAndStatus(const ReadOnlyTrajectory& t,
                                             brm::noctra_pb::NoctraStepType type,
                                             brm::noctra_pb::NoctraStepStatus status, int before);
Indexed<Step> GetLastStepOfTypeAndStatus(const ReadOnlyTrajectory& t,
                                         brm::noctra_pb::NoctraStepType type,
                                         brm::noctra_pb::NoctraStepStatus status);

struct StepsWithIndices {
  std::vector<StepPtr> steps;
  std::vector<int> indices;
};
// Steps created strictly after (time - duration), in index order.
StepsWithIndices GetStepsInDurationBeforeTime(const ReadOnlyTrajectory& t, absl::Duration d,
                                              absl::Time time);

// Steps in [start, end) whose metadata carries a tool call.
int GetNumToolCallsBetweenIndices(const ReadOnlyTrajectory& t, int start, int end);

int GetLastParentStepIndex(const ReadOnlyTrajectory& t);
// Null for a null trajectory or when no reference marks a fork boundary.
const brm::noctra_pb::NoctraTrajectoryReference* GetLastForkBoundaryReference(
    const ReadOnlyTrajectory* t);
int GetLastForkBoundaryStepIndex(const ReadOnlyTrajectory* t);

const brm::noctra_pb::ChatStartMetadata* GetLastChatStartMetadata(const ReadOnlyTrajectory& t);

// A copy without prompt messages when the metadata has a chat-model part; otherwise the argument.
std::shared_ptr<const brm::noctra_pb::NoctraStepGeneratorMetadata>
StripMessagesFromGeneratorMetadata(
    std::shared_ptr<const brm::noctra_pb::NoctraStepGeneratorMetadata> gm);

// A new cleared step keeping the type, the metadata and a reduced payload.
std::shared_ptr<Step> ClearTrajectoryStep(const Step& step);

// Passes every step that is not cleared through the truncator and writes each step back.
void TruncateTrajectory(const Context& ctx, Trajectory& t, TrajectoryStepTruncator& truncator);

}  // namespace hov::noctra::utils
