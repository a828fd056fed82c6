#include "noctra/trajectory/step_header.h"

#include <utility>

#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"

namespace hov::trajectory {

namespace pb = ::brm::noctra_pb;

absl::Time ZeroTime() {
  return absl::FromCivil(absl::CivilSecond(1, 1, 1, 0, 0, 0), absl::UTCTimeZone());
}

absl::Time StepHeader::CreatedAt() const {
  if (metadata == nullptr || !metadata->has_created_at()) return ZeroTime();
  const auto& ts = metadata->created_at();
  return absl::FromUnixSeconds(ts.seconds()) + absl::Nanoseconds(ts.nanos());
}

StepHeaderPtr NewStepHeader(StepPtr step) {
  auto h = std::make_shared<StepHeader>();
  if (step == nullptr) return h;
  h->type = step->type();
  h->status = step->status();
  h->has_subtrajectory = step->has_subtrajectory();
  if (step->has_metadata()) {
    h->metadata = std::shared_ptr<const pb::NoctraStepMetadata>(step, &step->metadata());
  }
  return h;
}

StepView::StepView(StepPtr step) : step_(std::move(step)) {}
pb::NoctraStepType StepView::GetType() const { return step_->type(); }
pb::NoctraStepStatus StepView::GetStatus() const { return step_->status(); }
const pb::NoctraStepMetadata* StepView::GetMetadata() const {
  return step_->has_metadata() ? &step_->metadata() : nullptr;
}
bool StepView::IsIntentOnlyCheckpoint() const {
  return step_->type() == pb::NOCTRA_STEP_TYPE_CHECKPOINT && step_->has_checkpoint() &&
         step_->checkpoint().intent_only();
}

StepViewPtr NewStepView(StepPtr step) {
  if (step == nullptr) return nullptr;
  return std::make_shared<const StepView>(std::move(step));
}

}  // namespace hov::trajectory
