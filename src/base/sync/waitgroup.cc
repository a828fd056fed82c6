#include "base/sync/waitgroup.h"

#include <utility>

#include "base/sync/channel.h"

namespace hov {

void WaitGroup::Add(int64_t delta) {
  std::shared_ptr<Event> fire;
  {
    std::lock_guard<std::mutex> lock(mu_);
    const int64_t next = count_ + delta;
    if (next < 0) {
      // The counter stays as it was: the caller's bug should not also release other waiters.
      sync_internal::ThrowPanic("sync: negative WaitGroup counter");
    }
    count_ = next;
    // The round is over: its event leaves the group before it fires, so a new round started
    // meanwhile gets an event of its own.
    if (count_ == 0) fire = std::move(done_);
  }
  if (fire != nullptr) fire->Fire();
}

std::shared_ptr<const Event> WaitGroup::DoneEvent() const {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (count_ != 0) {
      if (done_ == nullptr) done_ = std::make_shared<Event>();
      return done_;
    }
  }
  auto ev = std::make_shared<Event>();
  ev->Fire();
  return ev;
}

void WaitGroup::Wait() const {
  std::shared_ptr<Event> ev;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (count_ == 0) return;
    if (done_ == nullptr) done_ = std::make_shared<Event>();
    ev = done_;
  }
  ev->Wait();
}

}  // namespace hov
