// The trajectory interfaces as the engine utilities name them. They live in noctra/trajectory; this
// header keeps the utilities' spelling (hov::noctra::utils::ReadOnlyTrajectory, ...).
#pragma once

#include <memory>

#include "noctra/trajectory/trajectory.h"

namespace hov::noctra::utils {

using ::hov::trajectory::ExecutionSnapshotFinder;
using ::hov::trajectory::ExecutionSnapshotPair;
using ::hov::trajectory::NewStepHeader;
using ::hov::trajectory::NewStepView;
using ::hov::trajectory::NewTrajectoryFromProto;
using ::hov::trajectory::ReadOnlyTrajectory;
using ::hov::trajectory::Step;
using ::hov::trajectory::StepHeader;
using ::hov::trajectory::StepHeaderPtr;
using ::hov::trajectory::StepPtr;
using ::hov::trajectory::StepView;
using ::hov::trajectory::StepViewPtr;
using ::hov::trajectory::Trajectory;
using ::hov::trajectory::WrapProto;
using ::hov::trajectory::ZeroTime;

// Reduces one step for storage (trajectory-to-chat conversion implements it).
class TrajectoryStepTruncator {
 public:
  virtual ~TrajectoryStepTruncator() = default;
  virtual StepPtr TruncateStep(StepPtr step) = 0;
};

}  // namespace hov::noctra::utils
