#include "utils/concurrency/cancel_token.h"

#include <utility>

namespace hov::utils {

Context CancelTokenManager::StartRequest(uint64_t token, const Context& ctx) {
  if (token == 0) return ctx;
  auto [child, cancel] = WithCancel(ctx);
  CancelFunc previous;
  {
    absl::MutexLock lock(&mu);
    CancelFunc& slot = tokens[token];
    previous = std::exchange(slot, std::move(cancel));
  }
  // Cancelling runs callbacks of the old request: never under the lock.
  if (previous) previous();
  return child;
}

}  // namespace hov::utils
