#include "noctra/utils/engineerrors/generate.h"

#include <memory>
#include <utility>

#include "pellix_coder/framework/agent/model_response.h"

namespace hov::noctra::utils {

namespace {

// Closes the stream when the call returns, whichever way it ends.
struct CloseOnExit {
  agent::ModelResponseStream* stream;
  ~CloseOnExit() { (void)stream->Close(); }
};

void AddToolCallDelta(std::vector<brm::trevoxa_common_pb::ChatToolCall>& calls,
                      const brm::trevoxa_common_pb::ChatToolCall& delta) {
  if (!delta.id().empty()) {
    calls.push_back(delta);
    return;
  }
  if (calls.empty()) return;  // a continuation of nothing
  auto& last = calls.back();
  last.mutable_arguments_json()->append(delta.arguments_json());
  if (!delta.name().empty()) last.set_name(delta.name());
}

}  // namespace

Result<ModelResponse> GenerateFullResponse(const Context& ctx, agent::ModelAPI& api,
                                           const agent::ModelRequest& request) {
  HOV_ASSIGN_OR_RETURN(std::unique_ptr<agent::ModelResponseStream> stream,
                       api.Generate(ctx, request));
  // A client that starts no stream and reports no error broke its contract; an empty answer
  // would pass that off as a model that said nothing.
  if (stream == nullptr) return New("model stream error: the model API started no stream");
  CloseOnExit closer{stream.get()};
  ModelResponse out;
  while (stream->Receive()) {
    const agent::ModelResponseChunk* chunk = stream->Msg();
    if (chunk == nullptr) continue;
    out.Text += chunk->delta_text;
    out.Thinking += chunk->delta_thinking;
    for (const auto& delta : chunk->delta_tool_calls) AddToolCallDelta(out.tool_calls, delta);
  }
  if (Error err = stream->Err()) return Errorf("model stream error: %w", err);
  return out;
}

}  // namespace hov::noctra::utils
