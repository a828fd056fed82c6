// Trajectory wrappers through which every step read comes out rehydrated. They cache nothing and
// take no lock: each read asks the wrapped trajectory and rehydrates what it returns.
#include <memory>
#include <utility>

#include "noctra/rehydration/rehydration.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"

namespace hov::rehydration {

namespace pb = ::brm::noctra_pb;
using ::hov::trajectory::StepHeaderPtr;
using ::hov::trajectory::StepPtr;
using ::hov::trajectory::StepViewPtr;

namespace {

// What both wrappers share, so that unwrapping and the already-wrapped test see either kind.
class Rehydrating {
 public:
  virtual ~Rehydrating() = default;
  virtual std::shared_ptr<ReadOnlyTrajectory> Unwrap() const = 0;
};

// Forwards every read to the wrapped trajectory and rehydrates the steps it returns.
template <class Base>
class RehydratingReads : public Base, public Rehydrating {
 public:
  explicit RehydratingReads(std::shared_ptr<Base> inner) : inner_(std::move(inner)) {}

  std::shared_ptr<ReadOnlyTrajectory> Unwrap() const override { return inner_; }

  StepPtr Step(int i) const override { return RehydrateStep(inner_->Step(i)); }
  // Headers of generic and error-message steps depend on the payload, so they are rebuilt from the
  // rehydrated step; other headers are the wrapped trajectory's own.
  StepHeaderPtr StepHeader(int i) const override {
    StepHeaderPtr h = inner_->StepHeader(i);
    if (h == nullptr || (h->type != pb::NOCTRA_STEP_TYPE_GENERIC &&
                         h->type != pb::NOCTRA_STEP_TYPE_ERROR_MESSAGE)) {
      return h;
    }
    StepPtr s = Step(i);
    return s == nullptr ? h : trajectory::NewStepHeader(std::move(s));
  }
  StepViewPtr StepView(int i) const override { return trajectory::NewStepView(Step(i)); }
  StepPtr StepSubtrajectoryStep(int i, int k) const override {
    return RehydrateStep(inner_->StepSubtrajectoryStep(i, k));
  }

  int NumSteps() const override { return inner_->NumSteps(); }
  std::string SorvaneID() const override { return inner_->SorvaneID(); }
  int NumParentReferences() const override { return inner_->NumParentReferences(); }
  const pb::NoctraTrajectoryReference& ParentReference(int i) const override {
    return inner_->ParentReference(i);
  }
  int NumGeneratorMetadatas() const override { return inner_->NumGeneratorMetadatas(); }
  const pb::ChatStartMetadata* GeneratorChatStartMetadata(int i) const override {
    return inner_->GeneratorChatStartMetadata(i);
  }
  const pb::NoctraStepGeneratorMetadata& GeneratorMetadataHeader(int i) const override {
    return inner_->GeneratorMetadataHeader(i);
  }
  std::string TrajectoryID() const override { return inner_->TrajectoryID(); }
  std::shared_ptr<const pb::NoctraTrajectoryMetadata> Metadata() const override {
    return inner_->Metadata();
  }
  int NumExecutorMetadatas() const override { return inner_->NumExecutorMetadatas(); }
  const pb::ExecutorMetadata& ExecutorMetadata(int i) const override {
    return inner_->ExecutorMetadata(i);
  }
  pb::NoctraTrajectoryType TrajectoryType() const override { return inner_->TrajectoryType(); }
  std::shared_ptr<const pb::BattleModeInfo> LastBattleModeInfo() const override {
    return inner_->LastBattleModeInfo();
  }
  int StepSubtrajectoryLen(int i) const override { return inner_->StepSubtrajectoryLen(i); }
  pb::NoctraStepStatus StepSubtrajectoryStepStatus(int i, int k) const override {
    return inner_->StepSubtrajectoryStepStatus(i, k);
  }

 protected:
  std::shared_ptr<Base> inner_;
};

class RehydratingReadOnlyTrajectory final : public RehydratingReads<ReadOnlyTrajectory> {
 public:
  using RehydratingReads::RehydratingReads;
};

// Writes go to the wrapped trajectory unchanged.
class RehydratingTrajectory final : public RehydratingReads<Trajectory> {
 public:
  using RehydratingReads::RehydratingReads;
  void SetStep(const Context& ctx, int i, const ::pellix_coder::Step& step) override {
    inner_->SetStep(ctx, i, step);
  }
};

}  // namespace

std::shared_ptr<ReadOnlyTrajectory> NewRehydratingReadOnlyTrajectory(
    std::shared_ptr<ReadOnlyTrajectory> t) {
  if (t == nullptr || dynamic_cast<const Rehydrating*>(t.get()) != nullptr) return t;
  return std::make_shared<RehydratingReadOnlyTrajectory>(std::move(t));
}

std::shared_ptr<Trajectory> NewRehydratingTrajectory(std::shared_ptr<Trajectory> t) {
  if (t == nullptr || dynamic_cast<const RehydratingTrajectory*>(t.get()) != nullptr) return t;
  return std::make_shared<RehydratingTrajectory>(std::move(t));
}

std::shared_ptr<ReadOnlyTrajectory> UnwrapReadOnlyTrajectory(
    std::shared_ptr<ReadOnlyTrajectory> t) {
  while (const auto* w = dynamic_cast<const Rehydrating*>(t.get())) t = w->Unwrap();
  return t;
}

}  // namespace hov::rehydration
