// WaitGroup: waits for a collection of tasks to finish.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "base/sync/event.h"

namespace hov {

class WaitGroup {
 public:
  WaitGroup() = default;
  WaitGroup(const WaitGroup&) = delete;
  WaitGroup& operator=(const WaitGroup&) = delete;

  // Adds delta (which may be negative) to the counter. When it reaches zero every waiter is
  // released. Panics "sync: negative WaitGroup counter" when it would drop below zero.
  void Add(int64_t delta);
  void Done() { Add(-1); }
  // Blocks until the counter is zero.
  void Wait() const;
  // An event that fires when the counter reaches zero, for use in Select. Each time the group
  // is reused (the counter rises from zero again) a fresh event stands for the new round; the
  // returned pointer keeps the current one alive.
  std::shared_ptr<const Event> DoneEvent() const;

 private:
  mutable std::mutex mu_;
  int64_t count_ = 0;  // guarded by mu_
  // The current round's event while the counter is above zero and someone waits; null otherwise.
  mutable std::shared_ptr<Event> done_;  // guarded by mu_
};

}  // namespace hov
