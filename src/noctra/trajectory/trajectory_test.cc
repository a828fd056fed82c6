#include "noctra/trajectory/trajectory.h"

#include <functional>
#include <memory>
#include <string>

#include "google/protobuf/text_format.h"
#include "gtest/gtest.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"

namespace hov::trajectory {
namespace {

namespace pb = ::brm::noctra_pb;

::pellix_coder::Trajectory Record() {
  ::pellix_coder::Trajectory t;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(
      "trajectory_id: 't' "
      "steps { type: NOCTRA_STEP_TYPE_RUN_COMMAND status: NOCTRA_STEP_STATUS_DONE "
      "  subtrajectory { steps { status: NOCTRA_STEP_STATUS_ERROR } } } "
      "steps { type: NOCTRA_STEP_TYPE_CHECKPOINT checkpoint { intent_only: true } } "
      "parent_references { trajectory_id: 'p' } "
      "generator_metadata { chat_model { chat_start_metadata {} } } "
      "executor_metadatas { execution_id: 'x' }",
      &t));
  return t;
}

struct Impl {
  const char* name;
  std::function<std::shared_ptr<ReadOnlyTrajectory>()> make;
};

const Impl kImpls[] = {
    {"proto view",
     [] { return WrapProto(std::make_shared<const ::pellix_coder::Trajectory>(Record())); }},
    {"writable",
     [] { return std::shared_ptr<ReadOnlyTrajectory>(NewTrajectoryFromProto(Record())); }},
};

TEST(TrajectoryTest, ReadsInAndOutOfRange) {
  for (const auto& impl : kImpls) {
    SCOPED_TRACE(impl.name);
    auto t = impl.make();
    ASSERT_EQ(t->NumSteps(), 2);
    EXPECT_EQ(t->StepHeader(0)->type, pb::NOCTRA_STEP_TYPE_RUN_COMMAND);
    EXPECT_TRUE(t->StepView(1)->IsIntentOnlyCheckpoint());
    EXPECT_FALSE(t->StepView(0)->IsIntentOnlyCheckpoint());
    EXPECT_EQ(t->StepSubtrajectoryLen(0), 1);
    EXPECT_EQ(t->StepSubtrajectoryStepStatus(0, 0), pb::NOCTRA_STEP_STATUS_ERROR);
    EXPECT_EQ(t->ParentReference(0).trajectory_id(), "p");
    EXPECT_NE(t->GeneratorChatStartMetadata(0), nullptr);
    EXPECT_EQ(t->ExecutorMetadata(0).execution_id(), "x");

    for (int i : {-1, 2}) {
      SCOPED_TRACE(i);
      EXPECT_EQ(t->Step(i), nullptr);
      EXPECT_EQ(t->StepHeader(i), nullptr);
      EXPECT_EQ(t->StepView(i), nullptr);
      EXPECT_EQ(t->StepSubtrajectoryLen(i), 0);
      EXPECT_EQ(t->StepSubtrajectoryStep(i, 0), nullptr);
      EXPECT_EQ(t->StepSubtrajectoryStepStatus(0, i), pb::NoctraStepStatus{});
    }
    // Out-of-range reads of the stored lists read as empty messages instead of past the list.
    for (int i : {-1, 1, 1000}) {
      SCOPED_TRACE(i);
      EXPECT_EQ(t->ParentReference(i).ByteSizeLong(), 0u);
      EXPECT_EQ(t->GeneratorChatStartMetadata(i), nullptr);
      EXPECT_EQ(t->GeneratorMetadataHeader(i).ByteSizeLong(), 0u);
      EXPECT_EQ(t->ExecutorMetadata(i).ByteSizeLong(), 0u);
    }
  }
}

TEST(TrajectoryTest, SetStepReplacesOrAppends) {
  auto t = NewTrajectoryFromProto(Record());
  auto header = t->StepHeader(0);
  ::pellix_coder::Step finish;
  finish.set_type(pb::NOCTRA_STEP_TYPE_FINISH);

  t->SetStep(Context::Background(), 0, finish);
  EXPECT_EQ(t->Step(0)->type(), pb::NOCTRA_STEP_TYPE_FINISH);
  // A header handed out earlier still describes the step it was built from.
  EXPECT_EQ(header->type, pb::NOCTRA_STEP_TYPE_RUN_COMMAND);

  // The index one past the last step appends.
  t->SetStep(Context::Background(), 2, finish);
  ASSERT_EQ(t->NumSteps(), 3);
  EXPECT_EQ(t->Step(2)->type(), pb::NOCTRA_STEP_TYPE_FINISH);

  // Any other index is ignored and the record stays usable.
  t->SetStep(Context::Background(), 5, finish);
  t->SetStep(Context::Background(), -1, finish);
  EXPECT_EQ(t->NumSteps(), 3);
}

TEST(StepHeaderTest, NullStepGivesEmptyHeaderAndNoView) {
  auto h = NewStepHeader(nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->type, pb::NoctraStepType{});
  EXPECT_EQ(h->metadata, nullptr);
  EXPECT_EQ(h->CreatedAt(), ZeroTime());
  EXPECT_EQ(NewStepView(nullptr), nullptr);
}

}  // namespace
}  // namespace hov::trajectory
