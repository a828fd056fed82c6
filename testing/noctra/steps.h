// Trajectories and steps written in protobuf text format, for tests of the step utilities and
// rehydration.
#pragma once

#include <memory>
#include <string>

#include "noctra/utils/steputils/trajectory.h"
#include "pellix_coder/proto/trajectory.pb.h"
#include "testing/fixtures/proto_text.h"

namespace hov::testutil {

inline std::shared_ptr<noctra::utils::ReadOnlyTrajectory> TrajectoryFromText(
    const std::string& text) {
  return noctra::utils::WrapProto(
      std::make_shared<const pellix_coder::Trajectory>(ParseText<pellix_coder::Trajectory>(text)));
}

inline std::shared_ptr<const ::pellix_coder::Step> StepText(const std::string& text) {
  return std::make_shared<const ::pellix_coder::Step>(ParseText<::pellix_coder::Step>(text));
}

// A generic step with the given status ("NOCTRA_STEP_STATUS_DONE"), generic payload text and
// further step fields.
inline std::shared_ptr<const ::pellix_coder::Step> Generic(const std::string& status,
                                                           const std::string& generic,
                                                           const std::string& extra = "") {
  return StepText("type: NOCTRA_STEP_TYPE_GENERIC status: " + status + " generic { " + generic +
                  " } " + extra);
}

}  // namespace hov::testutil
