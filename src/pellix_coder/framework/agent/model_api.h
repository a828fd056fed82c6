// The client interface through which the engine talks to a language model: one streamed call
// per request, and the backend's own verdict on a failure. Concrete clients (the backend
// client, routing and wrapping clients) implement it; extra services are separate capability
// interfaces found with dynamic_cast.
#pragma once

#include <memory>

#include "base/context/context.h"
#include "base/errors/errors.h"
#include "pellix_coder/framework/agent/classify.h"

namespace hov::agent {

struct ModelRequest;
struct ModelResponseChunk;

// A model's streamed answer. The consumer calls Receive until it returns false, reading Msg
// after each true; Err then tells whether the stream ended by failure; Close releases it and
// must be called on every way out, also after an error.
class ModelResponseStream {
 public:
  virtual ~ModelResponseStream() = default;
  virtual Error Close() = 0;
  // The failure that ended the stream; none after a clean end.
  virtual Error Err() const = 0;
  // The current chunk; null when there is none. Valid until the next Receive or Close.
  virtual const ModelResponseChunk* Msg() const = 0;
  // Advances to the next chunk; false at the end of the stream.
  virtual bool Receive() = 0;
};

class ModelAPI {
 public:
  virtual ~ModelAPI() = default;
  virtual ClassifyErrorResult ClassifyError(const Error& err) const = 0;
  // Starts the call; the stream carries the answer.
  virtual Result<std::unique_ptr<ModelResponseStream>> Generate(const Context& ctx,
                                                                const ModelRequest& request) = 0;
};

}  // namespace hov::agent
