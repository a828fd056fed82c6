// Steps for the rehydration tests, written as protobuf text (Any payloads in the expanded
// "[type.googleapis.com/...] { ... }" form).
#pragma once

#include <memory>
#include <string>

#include "google/protobuf/text_format.h"
#include "google/protobuf/util/message_differencer.h"
#include "gtest/gtest.h"
#include "pellix_coder/proto/trajectory.pb.h"

namespace hov::rehydration::testing {

template <class M>
M ParseText(const std::string& text) {
  M m;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &m)) << text;
  return m;
}

inline std::shared_ptr<const ::pellix_coder::Step> StepText(const std::string& text) {
  return std::make_shared<const ::pellix_coder::Step>(ParseText<::pellix_coder::Step>(text));
}

// A generic step with the given status and the given text inside its `generic` payload.
inline std::shared_ptr<const ::pellix_coder::Step> Generic(const std::string& status,
                                                           const std::string& generic,
                                                           const std::string& extra = "") {
  return StepText("type: NOCTRA_STEP_TYPE_GENERIC status: " + status + " generic { " + generic +
                  " } " + extra);
}

inline bool Equal(const google::protobuf::Message& a, const google::protobuf::Message& b) {
  return google::protobuf::util::MessageDifferencer::Equals(a, b);
}

#define EXPECT_PROTO_EQ(a, b)                                                            \
  EXPECT_TRUE(::hov::rehydration::testing::Equal(a, b)) << (a).DebugString() << "\nvs\n" \
                                                        << (b).DebugString()

}  // namespace hov::rehydration::testing
