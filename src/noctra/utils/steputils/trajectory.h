// The read view of one conversation's trajectory that the step queries work through: step
// headers (type, status, metadata), typed step views, full step copies, parent references and
// generator metadata. The trajectory store implements it; WrapProto presents a stored message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "absl/time/time.h"
#include "base/context/context.h"

namespace brm::noctra_pb {
enum NoctraStepType : int;
enum NoctraStepStatus : int;
class NoctraStepMetadata;
class NoctraTrajectoryReference;
class NoctraStepGeneratorMetadata;
class NoctraTrajectoryMetadata;
class ExecutorMetadata;
class BattleModeInfo;
enum NoctraTrajectoryType : int;
class ChatStartMetadata;
}  // namespace brm::noctra_pb

namespace pellix_coder {
class Step;
class Trajectory;
}  // namespace pellix_coder

namespace hov::noctra::utils {

using Step = ::pellix_coder::Step;
using StepPtr = std::shared_ptr<const Step>;

// The zero time of the trajectory's timestamps (00:00:00 UTC on 1 January of year 1): what an
// absent time reads as, earlier than any time a step records.
absl::Time ZeroTime();

// The light header of one step. The metadata points into the step the header was built from and
// lives as long as the header; null when the step has none.
struct StepHeader {
  brm::noctra_pb::NoctraStepType type{};
  brm::noctra_pb::NoctraStepStatus status{};
  bool has_subtrajectory = false;
  std::shared_ptr<const brm::noctra_pb::NoctraStepMetadata> metadata;

  // The step's creation time; ZeroTime() when absent.
  absl::Time CreatedAt() const;
};

// The read-only typed view of one step. Typed questions (is this a checkpoint that only recorded
// the user's intent, which file does this edit target) are answered from the shared step.
class StepView {
 public:
  explicit StepView(StepPtr step);
  brm::noctra_pb::NoctraStepType GetType() const;
  brm::noctra_pb::NoctraStepStatus GetStatus() const;
  // Null when the step has no metadata.
  const brm::noctra_pb::NoctraStepMetadata* GetMetadata() const;
  const Step& step() const { return *step_; }
  // True for a checkpoint step whose checkpoint recorded only the user's intent.
  bool IsIntentOnlyCheckpoint() const;

 private:
  StepPtr step_;
};
using StepViewPtr = std::shared_ptr<const StepView>;
using StepHeaderPtr = std::shared_ptr<const StepHeader>;
StepViewPtr NewStepView(StepPtr step);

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
  virtual const brm::noctra_pb::NoctraTrajectoryReference& ParentReference(int i) const = 0;
  virtual int NumGeneratorMetadatas() const = 0;
  // The chat-start metadata of invocation i's chat-model part; null when it has none.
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

// The writable trajectory: SetStep stores a copy of the step at index i.
class Trajectory : public ReadOnlyTrajectory {
 public:
  virtual void SetStep(const Context& ctx, int i, const ::pellix_coder::Step& step) = 0;
};

// Presents a stored trajectory message without copying its steps; the message must not change
// while the view is in use.
std::shared_ptr<ReadOnlyTrajectory> WrapProto(
    std::shared_ptr<const ::pellix_coder::Trajectory> proto);
// A writable trajectory over its own copy of the message.
std::shared_ptr<Trajectory> NewTrajectoryFromProto(const ::pellix_coder::Trajectory& proto);

// Reduces one step for storage (trajectory-to-chat conversion implements it).
class TrajectoryStepTruncator {
 public:
  virtual ~TrajectoryStepTruncator() = default;
  virtual StepPtr TruncateStep(StepPtr step) = 0;
};

}  // namespace hov::noctra::utils
