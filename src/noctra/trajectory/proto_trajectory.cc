#include <utility>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "noctra/trajectory/trajectory.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"

namespace hov::trajectory {

namespace pb = ::brm::noctra_pb;

namespace {

// Element i of a stored list, or the empty message when i is out of range, so that a bad index
// reads as nothing instead of touching memory past the list.
template <class M>
const M& At(const google::protobuf::RepeatedPtrField<M>& list, int i) {
  return i < 0 || i >= list.size() ? M::default_instance() : list.Get(i);
}

const pb::ChatStartMetadata* ChatStart(const pb::NoctraStepGeneratorMetadata& gm) {
  if (!gm.has_chat_model() || !gm.chat_model().has_chat_start_metadata()) return nullptr;
  return &gm.chat_model().chat_start_metadata();
}

int SubLen(const StepPtr& step) { return step == nullptr ? 0 : step->subtrajectory().steps_size(); }
StepPtr SubStep(const StepPtr& step, int k) {
  if (k < 0 || k >= SubLen(step)) return nullptr;
  return std::make_shared<const ::pellix_coder::Step>(step->subtrajectory().steps(k));
}
pb::NoctraStepStatus SubStatus(const StepPtr& step, int k) {
  if (k < 0 || k >= SubLen(step)) return pb::NoctraStepStatus{};
  return step->subtrajectory().steps(k).status();
}

// Reads straight from a message that does not change (the stored form handed to WrapProto).
class ProtoTrajectory final : public ReadOnlyTrajectory {
 public:
  explicit ProtoTrajectory(std::shared_ptr<const ::pellix_coder::Trajectory> proto)
      : proto_(std::move(proto)) {}

  int NumSteps() const override { return proto_->steps_size(); }
  StepPtr Step(int i) const override {
    if (i < 0 || i >= NumSteps()) return nullptr;
    return std::make_shared<const ::pellix_coder::Step>(proto_->steps(i));
  }
  StepHeaderPtr StepHeader(int i) const override {
    if (i < 0 || i >= NumSteps()) return nullptr;
    return NewStepHeader(Shared(i));
  }
  StepViewPtr StepView(int i) const override {
    if (i < 0 || i >= NumSteps()) return nullptr;
    return NewStepView(Shared(i));
  }
  std::string SorvaneID() const override { return proto_->sorvane_id(); }
  int NumParentReferences() const override { return proto_->parent_references_size(); }
  const pb::NoctraTrajectoryReference& ParentReference(int i) const override {
    return At(proto_->parent_references(), i);
  }
  int NumGeneratorMetadatas() const override { return proto_->generator_metadata_size(); }
  const pb::ChatStartMetadata* GeneratorChatStartMetadata(int i) const override {
    return ChatStart(At(proto_->generator_metadata(), i));
  }

  const pb::NoctraStepGeneratorMetadata& GeneratorMetadataHeader(int i) const override {
    return At(proto_->generator_metadata(), i);
  }
  std::string TrajectoryID() const override { return proto_->trajectory_id(); }
  std::shared_ptr<const pb::NoctraTrajectoryMetadata> Metadata() const override {
    if (!proto_->has_metadata()) return nullptr;
    return {proto_, &proto_->metadata()};
  }
  int NumExecutorMetadatas() const override { return proto_->executor_metadatas_size(); }
  const pb::ExecutorMetadata& ExecutorMetadata(int i) const override {
    return At(proto_->executor_metadatas(), i);
  }
  pb::NoctraTrajectoryType TrajectoryType() const override { return proto_->trajectory_type(); }
  std::shared_ptr<const pb::BattleModeInfo> LastBattleModeInfo() const override {
    if (proto_->battle_mode_infos_size() == 0) return nullptr;
    return {proto_, &proto_->battle_mode_infos(proto_->battle_mode_infos_size() - 1)};
  }
  int StepSubtrajectoryLen(int i) const override { return SubLen(Shared(i, NumSteps())); }
  StepPtr StepSubtrajectoryStep(int i, int k) const override {
    return SubStep(Shared(i, NumSteps()), k);
  }
  pb::NoctraStepStatus StepSubtrajectoryStepStatus(int i, int k) const override {
    return SubStatus(Shared(i, NumSteps()), k);
  }

 private:
  // The stored step, shared with the message (no copy).
  StepPtr Shared(int i) const { return StepPtr(proto_, &proto_->steps(i)); }
  StepPtr Shared(int i, int n) const { return i < 0 || i >= n ? nullptr : Shared(i); }

  std::shared_ptr<const ::pellix_coder::Trajectory> proto_;
};

// A writable trajectory: steps are held as shared immutable values so that headers and views handed
// out earlier stay valid after SetStep replaces a step.
class MemTrajectory final : public Trajectory {
 public:
  explicit MemTrajectory(const ::pellix_coder::Trajectory& proto) : rest_(proto) {
    rest_.clear_steps();
    steps_.reserve(proto.steps_size());
    for (const auto& s : proto.steps()) {
      steps_.push_back(std::make_shared<const ::pellix_coder::Step>(s));
    }
  }

  int NumSteps() const override {
    absl::ReaderMutexLock l(&mu_);
    return static_cast<int>(steps_.size());
  }
  StepPtr Step(int i) const override {
    StepPtr s = Get(i);
    return s == nullptr ? nullptr : std::make_shared<const ::pellix_coder::Step>(*s);
  }
  StepHeaderPtr StepHeader(int i) const override {
    StepPtr s = Get(i);
    return s == nullptr ? nullptr : NewStepHeader(s);
  }
  StepViewPtr StepView(int i) const override { return NewStepView(Get(i)); }
  std::string SorvaneID() const override { return rest_.sorvane_id(); }
  int NumParentReferences() const override { return rest_.parent_references_size(); }
  const pb::NoctraTrajectoryReference& ParentReference(int i) const override {
    return At(rest_.parent_references(), i);
  }
  int NumGeneratorMetadatas() const override { return rest_.generator_metadata_size(); }
  const pb::ChatStartMetadata* GeneratorChatStartMetadata(int i) const override {
    return ChatStart(At(rest_.generator_metadata(), i));
  }
  const pb::NoctraStepGeneratorMetadata& GeneratorMetadataHeader(int i) const override {
    return At(rest_.generator_metadata(), i);
  }
  std::string TrajectoryID() const override { return rest_.trajectory_id(); }
  std::shared_ptr<const pb::NoctraTrajectoryMetadata> Metadata() const override {
    if (!rest_.has_metadata()) return nullptr;
    return std::make_shared<const pb::NoctraTrajectoryMetadata>(rest_.metadata());
  }
  int NumExecutorMetadatas() const override { return rest_.executor_metadatas_size(); }
  const pb::ExecutorMetadata& ExecutorMetadata(int i) const override {
    return At(rest_.executor_metadatas(), i);
  }
  pb::NoctraTrajectoryType TrajectoryType() const override { return rest_.trajectory_type(); }
  std::shared_ptr<const pb::BattleModeInfo> LastBattleModeInfo() const override {
    if (rest_.battle_mode_infos_size() == 0) return nullptr;
    return std::make_shared<const pb::BattleModeInfo>(
        rest_.battle_mode_infos(rest_.battle_mode_infos_size() - 1));
  }
  int StepSubtrajectoryLen(int i) const override { return SubLen(Get(i)); }
  StepPtr StepSubtrajectoryStep(int i, int k) const override { return SubStep(Get(i), k); }
  pb::NoctraStepStatus StepSubtrajectoryStepStatus(int i, int k) const override {
    return SubStatus(Get(i), k);
  }
  // An index equal to the step count appends; any other index out of range is a caller error
  // that leaves the record as it was.
  void SetStep(const Context&, int i, const ::pellix_coder::Step& step) override {
    auto copy = std::make_shared<const ::pellix_coder::Step>(step);
    absl::MutexLock l(&mu_);
    if (i < 0 || i > static_cast<int>(steps_.size())) return;
    if (i == static_cast<int>(steps_.size())) {
      steps_.push_back(std::move(copy));
    } else {
      steps_[i] = std::move(copy);
    }
  }

 private:
  StepPtr Get(int i) const {
    absl::ReaderMutexLock l(&mu_);
    if (i < 0 || i >= static_cast<int>(steps_.size())) return nullptr;
    return steps_[i];
  }

  mutable absl::Mutex mu_;
  std::vector<StepPtr> steps_ ABSL_GUARDED_BY(mu_);
  ::pellix_coder::Trajectory rest_;  // everything but the steps; never changes after construction
};

}  // namespace

std::shared_ptr<ReadOnlyTrajectory> WrapProto(
    std::shared_ptr<const ::pellix_coder::Trajectory> proto) {
  return std::make_shared<ProtoTrajectory>(std::move(proto));
}

std::shared_ptr<Trajectory> NewTrajectoryFromProto(const ::pellix_coder::Trajectory& proto) {
  return std::make_shared<MemTrajectory>(proto);
}

}  // namespace hov::trajectory
