// Light read-only forms of a stored step: the header (type, status, metadata) and the typed view.
// Both share the stored step instead of copying it, so they are cheap to hand out and to cache.
#pragma once

#include <memory>

#include "absl/time/time.h"

namespace brm::noctra_pb {
enum NoctraStepType : int;
enum NoctraStepStatus : int;
class NoctraStepMetadata;
}  // namespace brm::noctra_pb

namespace pellix_coder {
class Step;
}  // namespace pellix_coder

namespace hov::trajectory {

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
using StepHeaderPtr = std::shared_ptr<const StepHeader>;

// The header of a step, sharing its metadata; an empty header for null.
StepHeaderPtr NewStepHeader(StepPtr step);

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

// Null for null.
StepViewPtr NewStepView(StepPtr step);

}  // namespace hov::trajectory
