// Randomised exponential back-off delays.
#pragma once

#include <cstdint>
#include <functional>

#include "absl/time/time.h"
#include "base/hook/hook.h"

namespace hov::timeutil {

struct RandExpBackoff {
  absl::Duration base_delay;
  absl::Duration max_delay;
  double Factor = 0;  // growth per retry
  double Range = 0;   // fraction by which a delay may be shortened at random

  // The delay before the next attempt after `retries` retries: BaseDelay grown by Factor per
  // retry up to MaxDelay, shortened by a random fraction of up to Range, never below BaseDelay.
  absl::Duration Backoff(int64_t retries) const;
  // The same with the random draw given, as 53 random bits (for callers with their own source).
  absl::Duration BackoffWithBits(int64_t retries, uint64_t bits53) const;
};

// Replaces the process-wide random source (safe for concurrent use; it returns 64 random bits)
// until the restorer goes. For tests that need reproducible delays.
using RandomSource = std::function<uint64_t()>;
HookRestorer ReplaceRandomSourceForTesting(RandomSource src);

}  // namespace hov::timeutil
