#pragma once

// Measuring elapsed and lap times against a replaceable clock. A stopwatch has
// no lock and belongs to one task at a time.

#include <functional>

#include "absl/time/time.h"
#include "base/time/time.h"

namespace hov::utils {

class Stopwatch {
 public:
  explicit Stopwatch(Clock& clock) : clock_(&clock) { Reset(); }

  void Reset() {
    start = clock_->Now();
    last = start;
  }
  absl::Duration Elapsed() const { return clock_->Since(start); }
  // Time since the previous lap (or Reset), then starts a new lap.
  absl::Duration Lap() {
    absl::Duration d = clock_->Since(last);
    last = clock_->Now();
    return d;
  }

  void SetClock(Clock& clock) { clock_ = &clock; }

 private:
  Clock* clock_;
  absl::Time start;
  absl::Time last;
};

using StopwatchOption = std::function<void(Stopwatch&)>;

// Replaces the real clock (tests).
inline StopwatchOption WithStopwatchClock(Clock& clock) {
  return [&clock](Stopwatch& s) { s.SetClock(clock); };
}

// A stopwatch on the real clock, changed by the options, then reset.
template <class... Opts>
Stopwatch NewStopwatch(const Opts&... opts) {
  Stopwatch s(RealClock());
  (opts(s), ...);
  s.Reset();
  return s;
}

}  // namespace hov::utils
