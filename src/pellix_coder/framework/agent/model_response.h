// One streamed piece of a model's answer. The Delta fields carry what this chunk adds to the
// answer so far; consumers accumulate them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "absl/time/time.h"
#include "google/protobuf/any.pb.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"
#include "v1internal_pb/credits.pb.h"

namespace brm::noctra_pb {
class CustomExtensions;
}  // namespace brm::noctra_pb

namespace hov::agent {

struct ModelResponseChunk {
  std::string ID;
  std::string ProviderAssignedMessageID;
  std::string delta_text;
  std::string delta_raw_generation;
  std::string delta_thinking;
  std::string delta_raw_thinking;
  std::string delta_signature;  // bytes
  // A call with an id starts a new tool call; one without continues the previous call.
  std::vector<brm::trevoxa_common_pb::ChatToolCall> delta_tool_calls;
  uint32_t delta_tokens = 0;
  bool thinking_redacted = false;
  brm::trevoxa_common_pb::StopReason StopReason{};
  std::shared_ptr<const brm::trevoxa_common_pb::ModelUsageStats> Usage;  // may be absent
  absl::Duration Latency = absl::ZeroDuration();
  std::shared_ptr<const brm::trevoxa_common_pb::CitationMetadata> CitationMetadata;
  std::shared_ptr<const brm::trevoxa_common_pb::GroundingMetadata> GroundingMetadata;
  std::string pelgrim_link;  // the backend's log entry of the request
  std::string TraceID;
  std::string stop_message;
  std::vector<velmar::internal::skyloom::v1internal::Credits> ConsumedCredits;
  std::string response_model;  // the model that actually answered
  std::vector<google::protobuf::Any> delta_passback_context;
  std::vector<google::protobuf::Any> delta_side_channels;
  std::shared_ptr<const brm::noctra_pb::CustomExtensions> delta_custom_extensions;
};

}  // namespace hov::agent
