#include <string>

#include "absl/synchronization/mutex.h"
#include "base/errors/panic.h"
#include "base/sync/channel.h"

namespace hov::sync_internal {

void ThrowPanic(const char* text) { PanicNow(std::string(text)); }

void BlockForever() {
  absl::Mutex mu;
  bool never = false;
  for (;;) {
    absl::MutexLock lock(&mu);
    mu.Await(absl::Condition(&never));
  }
}

}  // namespace hov::sync_internal
