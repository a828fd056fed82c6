// Calling a function again after randomised exponential back-off delays until it succeeds, its
// error is not retryable, the attempt budget is used up or the context ends.
#pragma once

#include <cstdint>
#include <functional>
#include <source_location>

#include "absl/functional/function_ref.h"
#include "absl/time/time.h"
#include "base/context/context.h"
#include "base/errors/errors.h"
#include "base/sync/channel.h"

namespace hov::retry {

// Number of attempts; 0 means no limit.
using Attempts = uint32_t;

struct Policy {
  std::function<bool(const Error&)> Retryable;  // null: every error is retryable
  absl::Duration base_delay;
  absl::Duration max_delay;
  Attempts Budget = 0;
};

// Calls fn until it returns no error, returns an error the policy does not retry (unchanged),
// the budget runs out ("retry budget exhausted (%d attempts): %w" around the last error), or
// ctx ends during a wait (ctx's error). Blocks the calling thread between attempts; each delay
// lies between 60 % and 100 % of BaseDelay grown by 1.3 per retry up to MaxDelay, and never
// below BaseDelay.
Error WithPolicy(const Context& ctx, const Policy& policy, absl::FunctionRef<Error()> fn,
                 std::source_location loc = std::source_location::current());

// Makes WithPolicy wait on timers made by `after` for contexts derived from the result (tests
// drive the waits with a fake clock this way).
using TimeAfter = std::function<Channel<absl::Time>(absl::Duration)>;
Context WithTimeAfter(const Context& ctx, TimeAfter after);

}  // namespace hov::retry
