// Builds trajectories and steps for tests from protobuf text.
#pragma once

#include <memory>
#include <string>

#include "google/protobuf/text_format.h"
#include "gtest/gtest.h"
#include "noctra/utils/steputils/trajectory.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"

namespace hov::noctra::utils::testing {

template <class M>
M ParseText(const std::string& text) {
  M m;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &m)) << text;
  return m;
}

inline std::shared_ptr<ReadOnlyTrajectory> TrajectoryFromText(const std::string& text) {
  return WrapProto(
      std::make_shared<const pellix_coder::Trajectory>(ParseText<pellix_coder::Trajectory>(text)));
}

}  // namespace hov::noctra::utils::testing
