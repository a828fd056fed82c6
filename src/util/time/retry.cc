#include "util/time/retry.h"

#include <algorithm>

#include "base/log/log.h"
#include "base/sync/select.h"
#include "base/time/time.h"
#include "util/time/backoff.h"
#include "util/time/ctxlog.h"

namespace hov::retry {
namespace {

struct TimeAfterValue {
  TimeAfter after;
  std::string String() const { return "retry.timeAfter"; }
  std::string GoString() const { return "retry.timeAfter(...)"; }
};
inline constexpr ContextKey<TimeAfterValue> kTimeAfterContextKey("retry.timeAfterContextKey");

constexpr double kFactor = 1.3;
constexpr double kRange = 0.4;

}  // namespace

Context WithTimeAfter(const Context& ctx, TimeAfter after) {
  return WithValue(ctx, kTimeAfterContextKey, TimeAfterValue{std::move(after)});
}

Error WithPolicy(const Context& ctx, const Policy& policy, absl::FunctionRef<Error()> fn,
                 std::source_location loc) {
  const TimeAfterValue* custom = ctx.Value(kTimeAfterContextKey);
  const absl::Duration base = std::max(policy.base_delay, absl::Nanoseconds(1));
  const absl::Duration max = std::max(policy.max_delay, base);
  const timeutil::RandExpBackoff backoff{base, max, kFactor, kRange};
  for (uint64_t i = 0;; ++i) {
    Error err = fn();
    if (!err) return Error();
    if (policy.Retryable && !policy.Retryable(err)) return err;
    if (log::V(1, loc)) {
      ctxlog::InfoDepthf(ctx, loc, true, "call failed on attempt %d with err=%v, retrying.", i,
                         err);
    }
    if (policy.Budget != 0 && i + 1 == policy.Budget) {
      return Errorf("retry budget exhausted (%d attempts): %w", policy.Budget, err);
    }
    absl::Duration delay = backoff.Backoff(static_cast<int64_t>(i));
    if (custom != nullptr && custom->after) {
      Channel<absl::Time> timer = custom->after(delay);
      Select({OnRecv(timer), OnRecv(ctx.Done())});
    } else {
      Timer timer = RealClock().NewTimer(delay);
      Select({OnRecv(timer.C()), OnRecv(ctx.Done())});
      timer.Stop();
    }
    // A context that ended while the timer fired still ends the retries.
    if (Error ctx_err = ctx.Err()) return ctx_err;
  }
}

}  // namespace hov::retry
