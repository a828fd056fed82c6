// One request to a model backend, as the planner generator's request builder fills it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "chat_pb/chat.pb.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"

namespace brm::api_server_pb {
enum ChatMessageRequestType : int;
}  // namespace brm::api_server_pb
namespace brm::noctra_pb {
class NoctraTrajectoryReference;
}  // namespace brm::noctra_pb

namespace hov::agent {

struct ModelRequest {
  std::string ConversationID;
  std::string SystemPrompt;
  std::vector<brm::chat_pb::ChatToolDefinition> Tools;
  std::shared_ptr<const brm::chat_pb::ChatToolChoice> tool_choice;  // may be absent
  std::vector<brm::chat_pb::ChatMessagePrompt> Messages;
  brm::trevoxa_common_pb::Model Model{};
  // Replaces the catalogue's description of Model when present.
  std::shared_ptr<const brm::trevoxa_common_pb::ModelInfo> custom_model_info_override;
  std::shared_ptr<const brm::trevoxa_common_pb::CompletionConfiguration> completion_config;
  // The trajectory and step the request belongs to; may be absent.
  std::shared_ptr<const brm::noctra_pb::NoctraTrajectoryReference> trajectory_reference;
  brm::api_server_pb::ChatMessageRequestType RequestType{};
  std::map<std::string, std::string> CustomMetadata;  // passed to the backend as is
  std::string request_id;
};

}  // namespace hov::agent
