#pragma once

// Cancelling a running request when the client sends a newer one under the
// same token.

#include <cstdint>

#include "absl/container/flat_hash_map.h"
#include "absl/synchronization/mutex.h"
#include "base/context/context.h"

namespace hov::utils {

// The zero value is ready for use; safe for concurrent use.
class CancelTokenManager {
 public:
  // A child of ctx that is cancelled when a later request starts under the
  // same token; the previous request's context is cancelled before this
  // returns. Token 0 asks for no cancellation: ctx itself comes back.
  Context StartRequest(uint64_t token, const Context& ctx);

 private:
  absl::Mutex mu;
  // One entry per token ever used, holding the latest request's cancel.
  absl::flat_hash_map<uint64_t, CancelFunc> tokens ABSL_GUARDED_BY(mu);
};

}  // namespace hov::utils
