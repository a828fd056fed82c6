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
  DynamicDebouncer(absl::Duration baseDebounceTime, Clock& clock)
      : baseDebounceTime(baseDebounceTime), clock(&clock) {}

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
      auto last = lastRequestSubmitted.find(key);
      if (last != lastRequestSubmitted.end() && !(now > last->second)) return false;
      lastRequestSubmitted[key] = now;
      auto timeout = debounceTimeout.find(key);
      if (timeout != debounceTimeout.end()) previous_timeout = timeout->second;
      debounceTimeout[key] = now + getDebounceTimeNoLock(key);
    }
    if (previous_timeout && now < *previous_timeout) clock->Sleep(clock->Until(*previous_timeout));
    absl::MutexLock lock(&mu);
    return lastRequestSubmitted[key] == now;
  }

  absl::Duration GetDebounceTime(const K& key) {
    absl::MutexLock lock(&mu);
    return getDebounceTimeNoLock(key);
  }

  // An interval of 0 removes the key's own interval.
  void SetCustomDebounceTime(const K& key, absl::Duration d) {
    absl::MutexLock lock(&mu);
    if (d == absl::ZeroDuration()) {
      customDebounceTime.erase(key);
    } else {
      customDebounceTime[key] = d;
    }
  }

 private:
  absl::Duration getDebounceTimeNoLock(const K& key) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu) {
    auto it = customDebounceTime.find(key);
    return it != customDebounceTime.end() ? it->second : baseDebounceTime;
  }

  absl::Mutex mu;
  absl::flat_hash_map<K, absl::Time> lastRequestSubmitted ABSL_GUARDED_BY(mu);
  absl::flat_hash_map<K, absl::Time> debounceTimeout ABSL_GUARDED_BY(mu);
  absl::flat_hash_map<K, absl::Duration> customDebounceTime ABSL_GUARDED_BY(mu);
  const absl::Duration baseDebounceTime;
  Clock* const clock;
};

template <class K>
std::unique_ptr<DynamicDebouncer<K>> NewDynamicDebouncer(absl::Duration baseDebounceTime,
                                                         Clock& clock) {
  return std::make_unique<DynamicDebouncer<K>>(baseDebounceTime, clock);
}

}  // namespace hov::utils
