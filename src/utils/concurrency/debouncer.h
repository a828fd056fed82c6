#pragma once

// Letting through only the latest of a burst of events per key, after a
// per-key interval.

#include <memory>
#include <optional>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "base/time/time.h"

namespace hov::utils {

template <class K>
class DynamicDebouncer {
 public:
  DynamicDebouncer(absl::Duration base_debounce_time_, Clock& clock)
      : base_debounce_time_(base_debounce_time_), clock(&clock) {}

  // Whether the caller's event should go ahead. The first call for a key goes
  // at once; a call inside the interval the previous call opened waits until
  // that interval ends and goes only if no newer call came meanwhile. A call at
  // the same instant as the previous one is a duplicate. Every call opens a new
  // interval from its own time. The maps grow by one entry per key.
  bool CanExecute(const K& key) {
    const absl::Time now = clock->Now();
    std::optional<absl::Time> previous_timeout;
    {
      absl::MutexLock lock(&mu);
      auto last = last_request_submitted.find(key);
      if (last != last_request_submitted.end() && !(now > last->second)) return false;
      last_request_submitted[key] = now;
      auto timeout = debounce_timeout.find(key);
      if (timeout != debounce_timeout.end()) previous_timeout = timeout->second;
      debounce_timeout[key] = now + GetDebounceTimeNoLock(key);
    }
    if (previous_timeout && now < *previous_timeout) clock->Sleep(clock->Until(*previous_timeout));
    absl::MutexLock lock(&mu);
    return last_request_submitted[key] == now;
  }

  absl::Duration GetDebounceTime(const K& key) {
    absl::MutexLock lock(&mu);
    return GetDebounceTimeNoLock(key);
  }

  // An interval of 0 removes the key's own interval.
  void SetCustomDebounceTime(const K& key, absl::Duration d) {
    absl::MutexLock lock(&mu);
    if (d == absl::ZeroDuration()) {
      custom_debounce_time.erase(key);
    } else {
      custom_debounce_time[key] = d;
    }
  }

 private:
  absl::Duration GetDebounceTimeNoLock(const K& key) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu) {
    auto it = custom_debounce_time.find(key);
    return it != custom_debounce_time.end() ? it->second : base_debounce_time_;
  }

  absl::Mutex mu;
  absl::flat_hash_map<K, absl::Time> last_request_submitted ABSL_GUARDED_BY(mu);
  absl::flat_hash_map<K, absl::Time> debounce_timeout ABSL_GUARDED_BY(mu);
  absl::flat_hash_map<K, absl::Duration> custom_debounce_time ABSL_GUARDED_BY(mu);
  const absl::Duration base_debounce_time_;
  Clock* const clock;
};

template <class K>
std::unique_ptr<DynamicDebouncer<K>> NewDynamicDebouncer(absl::Duration base_debounce_time_,
                                                         Clock& clock) {
  return std::make_unique<DynamicDebouncer<K>>(base_debounce_time_, clock);
}

}  // namespace hov::utils
