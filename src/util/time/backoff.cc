#include "util/time/backoff.h"

#include <cmath>
#include <limits>
#include <utility>

#include "absl/base/thread_annotations.h"
#include "absl/random/random.h"
#include "absl/synchronization/mutex.h"
#include "base/hook/hook.h"

namespace hov::timeutil {
namespace {

struct Source {
  absl::Mutex mu;
  absl::BitGen gen ABSL_GUARDED_BY(mu);
};

Source& GetSource() {
  static Source& s = *new Source;
  return s;
}

// Unset: the process's own generator.
constinit Hook<uint64_t()> g_override;

uint64_t Random64() {
  if (g_override.IsSet()) return g_override();
  Source& s = GetSource();
  absl::MutexLock lock(&s.mu);
  return absl::Uniform<uint64_t>(s.gen);
}

uint64_t Random53() { return Random64() >> 11; }

}  // namespace

absl::Duration RandExpBackoff::BackoffWithBits(int64_t retries, uint64_t bits53) const {
  double backoff = static_cast<double>(absl::ToInt64Nanoseconds(base_delay));
  double max = static_cast<double>(absl::ToInt64Nanoseconds(max_delay));
  while (backoff < max && retries > 0) {
    backoff *= Factor;
    --retries;
  }
  if (backoff > max) backoff = max;
  double u = static_cast<double>(bits53 & ((uint64_t{1} << 53) - 1)) * 0x1p-53;
  backoff -= Range * backoff * u;
  // Truncate to whole nanoseconds; values beyond the representable range saturate.
  absl::Duration d;
  if (!(backoff < 0x1p63)) {
    d = absl::Nanoseconds(std::numeric_limits<int64_t>::max());
  } else if (backoff < -0x1p63) {
    d = absl::Nanoseconds(std::numeric_limits<int64_t>::min());
  } else {
    d = absl::Nanoseconds(static_cast<int64_t>(backoff));
  }
  return d < base_delay ? base_delay : d;
}

absl::Duration RandExpBackoff::Backoff(int64_t retries) const {
  return BackoffWithBits(retries, Random53());
}

HookRestorer ReplaceRandomSourceForTesting(RandomSource src) {
  return g_override.Replace(std::move(src));
}

}  // namespace hov::timeutil
