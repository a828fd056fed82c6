// Collecting a model's streamed answer into one response.
#pragma once

#include <string>
#include <vector>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "pellix_coder/framework/agent/model_api.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"

namespace hov::noctra::utils {

// A model answer collected whole.
struct ModelResponse {
  std::string Text;
  std::string Thinking;
  std::vector<brm::trevoxa_common_pb::ChatToolCall> tool_calls;
};

// Runs one call and reads its stream to the end. Tool-call deltas with an id start a new call;
// one without an id continues the last call (arguments appended, a non-empty name replaces the
// name) and is dropped when no call has started. A failure to start is returned unchanged; a
// stream failure as "model stream error: %w". The stream is closed on every way out.
Result<ModelResponse> GenerateFullResponse(const Context& ctx, agent::ModelAPI& api,
                                           const agent::ModelRequest& request);

}  // namespace hov::noctra::utils
