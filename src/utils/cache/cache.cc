#include "utils/cache/cache.h"

namespace hov::cache {

Option WithBenignErrorPredicate(std::function<bool(const Error&)> pred) {
  return [pred = std::move(pred)](CacheOptions& o) { o.is_benign_error = pred; };
}

Option WithIgnoredReportErrors(std::vector<Error> errs) {
  return [errs = std::move(errs)](CacheOptions& o) {
    o.is_benign_error = [errs](const Error& err) {
      for (const Error& target : errs) {
        if (Is(err, target)) return true;
      }
      return false;
    };
  };
}

Option WithFailureBackoff(absl::Duration d) {
  return [d](CacheOptions& o) { o.failure_backoff = d; };
}

Option WithClock(Clock& clock) {
  return [&clock](CacheOptions& o) { o.clock = &clock; };
}

}  // namespace hov::cache
