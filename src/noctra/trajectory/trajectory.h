// The read and write interfaces of one conversation's trajectory, whatever holds it, and the
// optional capabilities a trajectory may offer on top (found with dynamic_cast).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/context/context.h"
#include "noctra/trajectory/step_header.h"

namespace brm::noctra_pb {
class NoctraTrajectoryReference;
class NoctraStepGeneratorMetadata;
class NoctraTrajectoryMetadata;
class ExecutorMetadata;
class BattleModeInfo;
enum NoctraTrajectoryType : int;
class ChatStartMetadata;
class SnapshotMetadata;
}  // namespace brm::noctra_pb

namespace pellix_coder {
class Trajectory;
}  // namespace pellix_coder

namespace hov::trajectory {

class ReadOnlyTrajectory {
 public:
  virtual ~ReadOnlyTrajectory() = default;
  virtual int NumSteps() const = 0;
  // A copy of step i; null when out of range.
  virtual StepPtr Step(int i) const = 0;
  // Null when out of range.
  virtual StepHeaderPtr StepHeader(int i) const = 0;
  // Null when out of range.
  virtual StepViewPtr StepView(int i) const = 0;
  virtual std::string SorvaneID() const = 0;
  virtual int NumParentReferences() const = 0;
  // The reference-returning reads below give an empty message when the index is out of range.
  virtual const brm::noctra_pb::NoctraTrajectoryReference& ParentReference(int i) const = 0;
  virtual int NumGeneratorMetadatas() const = 0;
  // The chat-start metadata of invocation i's chat-model part; null when it has none or i is out
  // of range.
  virtual const brm::noctra_pb::ChatStartMetadata* GeneratorChatStartMetadata(int i) const = 0;
  // Invocation i's stored generator metadata, read for its step indices and its chat-model part
  // (custom metadata sent with the request, consumed credits). Callers must not hold it past the
  // trajectory's life.
  virtual const brm::noctra_pb::NoctraStepGeneratorMetadata& GeneratorMetadataHeader(
      int i) const = 0;
  virtual std::string TrajectoryID() const = 0;
  // Null when the trajectory has no metadata.
  virtual std::shared_ptr<const brm::noctra_pb::NoctraTrajectoryMetadata> Metadata() const = 0;
  virtual int NumExecutorMetadatas() const = 0;
  virtual const brm::noctra_pb::ExecutorMetadata& ExecutorMetadata(int i) const = 0;
  virtual brm::noctra_pb::NoctraTrajectoryType TrajectoryType() const = 0;
  // The newest battle-mode info; null when the trajectory has none.
  virtual std::shared_ptr<const brm::noctra_pb::BattleModeInfo> LastBattleModeInfo() const = 0;
  // The steps of step i's subtrajectory (0 when i is out of range or it has none); a copy of its
  // step k (null when out of range) and that step's status (0 when out of range).
  virtual int StepSubtrajectoryLen(int i) const = 0;
  virtual StepPtr StepSubtrajectoryStep(int i, int k) const = 0;
  virtual brm::noctra_pb::NoctraStepStatus StepSubtrajectoryStepStatus(int i, int k) const = 0;
};

// The writable trajectory: SetStep stores a copy of the step at index i; an index equal to
// NumSteps appends.
class Trajectory : public ReadOnlyTrajectory {
 public:
  virtual void SetStep(const Context& ctx, int i, const ::pellix_coder::Step& step) = 0;
};

// The workspace snapshots taken around executions, each side null when absent.
struct ExecutionSnapshotPair {
  std::shared_ptr<const brm::noctra_pb::SnapshotMetadata> before;
  std::shared_ptr<const brm::noctra_pb::SnapshotMetadata> after;
};

// Optional capability of a stored trajectory. Wrappers do not forward it: a caller unwraps to the
// underlying record first and does without when the record does not offer it.
class ExecutionSnapshotFinder {
 public:
  virtual ~ExecutionSnapshotFinder() = default;
  // `before`: the before-snapshot of the latest executor metadata whose execution id is
  // before_execution_id; `after`: the after-snapshot of the latest one whose execution id is
  // after_execution_id. An empty id, or one no executor metadata carries, gives null.
  virtual ExecutionSnapshotPair ExecutionSnapshots(std::string_view before_execution_id,
                                                   std::string_view after_execution_id) const = 0;
};

// Presents a stored trajectory message without copying its steps; the message must not change while
// the view is in use.
std::shared_ptr<ReadOnlyTrajectory> WrapProto(
    std::shared_ptr<const ::pellix_coder::Trajectory> proto);
// A writable trajectory over its own copy of the message.
std::shared_ptr<Trajectory> NewTrajectoryFromProto(const ::pellix_coder::Trajectory& proto);

}  // namespace hov::trajectory
