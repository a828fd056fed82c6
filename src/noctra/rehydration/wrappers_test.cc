#include <memory>
#include <string>

#include "noctra/rehydration/rehydration.h"
#include "testing/noctra/steps.h"
#include "noctra_pb/noctra.pb.h"

namespace hov::rehydration {
namespace {

namespace pb = ::brm::noctra_pb;
using ::hov::trajectory::ExecutionSnapshotFinder;
using ::hov::trajectory::ExecutionSnapshotPair;
using ::pellix_coder::Step;
using testutil::ParseText;

// Step 0 a typed step, step 1 a generic step packing a view-file step, step 2 a failed built-in
// generic step rehydrated from its tool call, step 3 a generic step that stays generic; step 0 also
// nests the packing step in its subtrajectory.
constexpr char kPacked[] =
    "type: NOCTRA_STEP_TYPE_GENERIC status: NOCTRA_STEP_STATUS_DONE "
    "metadata { execution_id: 'outer' } generic { result { payload { "
    "[type.googleapis.com/pellix_coder.Step] { type: "
    "NOCTRA_STEP_TYPE_VIEW_FILE "
    "view_file { content: 'c' } } } } }";

std::shared_ptr<const ::pellix_coder::Trajectory> Record() {
  return std::make_shared<const ::pellix_coder::Trajectory>(ParseText<::pellix_coder::Trajectory>(
      std::string("trajectory_id: 't' sorvane_id: 's' "
                  "steps { type: NOCTRA_STEP_TYPE_RUN_COMMAND subtrajectory { "
                  "steps { ") +
      kPacked +
      " } } } "
      "steps { " +
      kPacked +
      " } "
      "steps { type: NOCTRA_STEP_TYPE_GENERIC status: NOCTRA_STEP_STATUS_ERROR "
      "  metadata { tool_source: NOCTRA_COMPONENT_SOURCE_BUILTIN "
      "  tool_call { name: 'run_command' arguments_json: '{}' } } generic {} } "
      "steps { type: NOCTRA_STEP_TYPE_GENERIC status: NOCTRA_STEP_STATUS_DONE "
      "generic {} } "
      "executor_metadatas { execution_id: 'x' }"));
}

void ExpectRehydratedReads(const ReadOnlyTrajectory& t) {
  EXPECT_EQ(t.NumSteps(), 4);
  EXPECT_EQ(t.TrajectoryID(), "t");
  EXPECT_EQ(t.SorvaneID(), "s");
  EXPECT_EQ(t.NumExecutorMetadatas(), 1);
  EXPECT_EQ(t.ExecutorMetadata(0).execution_id(), "x");

  const pb::NoctraStepType want[] = {
      pb::NOCTRA_STEP_TYPE_RUN_COMMAND, pb::NOCTRA_STEP_TYPE_VIEW_FILE,
      pb::NOCTRA_STEP_TYPE_RUN_COMMAND, pb::NOCTRA_STEP_TYPE_GENERIC};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t.Step(i)->type(), want[i]) << i;
    EXPECT_EQ(t.StepHeader(i)->type, want[i]) << i;
    EXPECT_EQ(t.StepView(i)->GetType(), want[i]) << i;
  }
  // The rebuilt header of a packed step has the generic step's status but the packed step's own
  // metadata (none here).
  EXPECT_EQ(t.StepHeader(1)->status, pb::NOCTRA_STEP_STATUS_DONE);
  EXPECT_EQ(t.StepHeader(1)->metadata, nullptr);
  EXPECT_EQ(t.StepView(1)->step().view_file().content(), "c");

  EXPECT_EQ(t.StepSubtrajectoryLen(0), 1);
  EXPECT_EQ(t.StepSubtrajectoryStep(0, 0)->type(), pb::NOCTRA_STEP_TYPE_VIEW_FILE);
  EXPECT_EQ(t.StepSubtrajectoryStepStatus(0, 0), pb::NOCTRA_STEP_STATUS_DONE);

  EXPECT_EQ(t.Step(4), nullptr);
  EXPECT_EQ(t.StepHeader(-1), nullptr);
  EXPECT_EQ(t.StepView(9), nullptr);
  EXPECT_EQ(t.StepSubtrajectoryStep(0, 1), nullptr);
}

TEST(RehydratingTrajectoryTest, ReadOnlyWrapperRehydratesReads) {
  auto inner = trajectory::WrapProto(Record());
  auto t = NewRehydratingReadOnlyTrajectory(inner);
  ExpectRehydratedReads(*t);
  // The wrapped trajectory still reads the stored form.
  EXPECT_EQ(inner->Step(1)->type(), pb::NOCTRA_STEP_TYPE_GENERIC);
}

TEST(RehydratingTrajectoryTest, WritableWrapperForwardsWrites) {
  auto inner = trajectory::NewTrajectoryFromProto(*Record());
  auto t = NewRehydratingTrajectory(inner);
  ExpectRehydratedReads(*t);

  Step typed = ParseText<Step>("type: NOCTRA_STEP_TYPE_FINISH");
  t->SetStep(Context::Background(), 3, typed);
  EXPECT_EQ(inner->Step(3)->type(), pb::NOCTRA_STEP_TYPE_FINISH);
  EXPECT_EQ(t->Step(3)->type(), pb::NOCTRA_STEP_TYPE_FINISH);
}

TEST(RehydratingTrajectoryTest, WrappingIsIdempotentAndUnwraps) {
  auto store = trajectory::NewTrajectoryFromProto(*Record());
  auto full = NewRehydratingTrajectory(store);
  EXPECT_EQ(NewRehydratingTrajectory(full), full);
  EXPECT_EQ(NewRehydratingReadOnlyTrajectory(full), full);
  auto ro = NewRehydratingReadOnlyTrajectory(full);
  EXPECT_EQ(NewRehydratingReadOnlyTrajectory(ro), ro);

  EXPECT_EQ(NewRehydratingReadOnlyTrajectory(nullptr), nullptr);
  EXPECT_EQ(NewRehydratingTrajectory(nullptr), nullptr);
  EXPECT_EQ(UnwrapReadOnlyTrajectory(nullptr), nullptr);
  EXPECT_EQ(UnwrapReadOnlyTrajectory(store), store);
  EXPECT_EQ(UnwrapReadOnlyTrajectory(full), store);
}

// A store trajectory that offers the execution snapshots, as storage-backed records do.
class SnapshotStore : public trajectory::ReadOnlyTrajectory, public ExecutionSnapshotFinder {
 public:
  explicit SnapshotStore(std::shared_ptr<ReadOnlyTrajectory> base) : base_(std::move(base)) {}
  ExecutionSnapshotPair ExecutionSnapshots(std::string_view before,
                                           std::string_view after) const override {
    ExecutionSnapshotPair p;
    if (!before.empty()) p.before = std::make_shared<const pb::SnapshotMetadata>();
    if (!after.empty()) p.after = std::make_shared<const pb::SnapshotMetadata>();
    return p;
  }
  int NumSteps() const override { return base_->NumSteps(); }
  trajectory::StepPtr Step(int i) const override { return base_->Step(i); }
  trajectory::StepHeaderPtr StepHeader(int i) const override { return base_->StepHeader(i); }
  trajectory::StepViewPtr StepView(int i) const override { return base_->StepView(i); }
  std::string SorvaneID() const override { return base_->SorvaneID(); }
  int NumParentReferences() const override { return 0; }
  const pb::NoctraTrajectoryReference& ParentReference(int i) const override {
    return base_->ParentReference(i);
  }
  int NumGeneratorMetadatas() const override { return 0; }
  const pb::ChatStartMetadata* GeneratorChatStartMetadata(int) const override { return nullptr; }
  const pb::NoctraStepGeneratorMetadata& GeneratorMetadataHeader(int i) const override {
    return base_->GeneratorMetadataHeader(i);
  }
  std::string TrajectoryID() const override { return base_->TrajectoryID(); }
  std::shared_ptr<const pb::NoctraTrajectoryMetadata> Metadata() const override { return nullptr; }
  int NumExecutorMetadatas() const override { return 0; }
  const pb::ExecutorMetadata& ExecutorMetadata(int i) const override {
    return base_->ExecutorMetadata(i);
  }
  pb::NoctraTrajectoryType TrajectoryType() const override { return {}; }
  std::shared_ptr<const pb::BattleModeInfo> LastBattleModeInfo() const override { return nullptr; }
  int StepSubtrajectoryLen(int) const override { return 0; }
  trajectory::StepPtr StepSubtrajectoryStep(int, int) const override { return nullptr; }
  pb::NoctraStepStatus StepSubtrajectoryStepStatus(int, int) const override { return {}; }

 private:
  std::shared_ptr<ReadOnlyTrajectory> base_;
};

TEST(RehydratingTrajectoryTest, SnapshotFinderIsReachedByUnwrappingOnly) {
  auto store = std::make_shared<SnapshotStore>(trajectory::WrapProto(Record()));
  auto wrapped = NewRehydratingReadOnlyTrajectory(NewRehydratingReadOnlyTrajectory(store));
  EXPECT_EQ(dynamic_cast<const ExecutionSnapshotFinder*>(wrapped.get()), nullptr);
  auto* finder =
      dynamic_cast<const ExecutionSnapshotFinder*>(UnwrapReadOnlyTrajectory(wrapped).get());
  ASSERT_NE(finder, nullptr);
  auto snaps = finder->ExecutionSnapshots("", "x");
  EXPECT_EQ(snaps.before, nullptr);
  EXPECT_NE(snaps.after, nullptr);
}

}  // namespace
}  // namespace hov::rehydration
