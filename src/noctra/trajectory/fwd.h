// Forward declarations of the trajectory interfaces, for headers that only pass them along.
#pragma once

namespace hov::trajectory {
class ReadOnlyTrajectory;
class Trajectory;
struct StepHeader;
class StepView;
}  // namespace hov::trajectory
