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
  std::string DeltaText;
  std::string DeltaRawGeneration;
  std::string DeltaThinking;
  std::string DeltaRawThinking;
  std::string DeltaSignature;  // bytes
  // A call with an id starts a new tool call; one without continues the previous call.
  std::vector<brm::trevoxa_common_pb::ChatToolCall> DeltaToolCalls;
  uint32_t DeltaTokens = 0;
  bool ThinkingRedacted = false;
  brm::trevoxa_common_pb::StopReason StopReason{};
  std::shared_ptr<const brm::trevoxa_common_pb::ModelUsageStats> Usage;  // may be absent
  absl::Duration Latency = absl::ZeroDuration();
  std::shared_ptr<const brm::trevoxa_common_pb::CitationMetadata> CitationMetadata;
  std::shared_ptr<const brm::trevoxa_common_pb::GroundingMetadata> GroundingMetadata;
  std::string PelgrimLink;  // the backend's log entry of the request
  std::string TraceID;
  std::string StopMessage;
  std::vector<velmar::internal::skyloom::v1internal::Credits> ConsumedCredits;
  std::string ResponseModel;  // the model that actually answered
  std::vector<google::protobuf::Any> DeltaPassbackContext;
  std::vector<google::protobuf::Any> DeltaSideChannels;
  std::shared_ptr<const brm::noctra_pb::CustomExtensions> DeltaCustomExtensions;
};

}  // namespace hov::agent
