#include "base/sync/event.h"

#include <utility>
#include <vector>

namespace hov {

using sync_internal::WaitEntry;
using sync_internal::Waiter;

const Event& Event::Never() {
  static const Event* never = new Event(NeverTag{});
  return *never;
}

void Event::Fire() {
  if (never_ || HasFired()) return;
  WaitEntry* woken = nullptr;
  absl::btree_map<CallbackId, absl::AnyInvocable<void()>> callbacks;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (fired_.load(std::memory_order_relaxed)) return;
    fired_.store(true, std::memory_order_release);
    waiters_.ClaimAll([&](WaitEntry* e) {
      e->next = woken;
      woken = e;
    });
    callbacks.swap(callbacks_);
  }
  while (woken != nullptr) {
    WaitEntry* e = woken;
    woken = e->next;  // read before Wake: the entry may vanish right after
    e->waiter->Wake();
  }
  for (auto& [id, fn] : callbacks) fn();
}

void Event::Wait() const {
  if (HasFired()) return;
  Waiter w;
  WaitEntry e;
  e.waiter = &w;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (HasFired()) return;
    waiters_.PushBack(&e);
  }
  w.Wait();
}

bool Event::WaitFor(absl::Duration d) const {
  if (HasFired()) return true;
  if (d <= absl::ZeroDuration()) return false;
  Waiter w;
  WaitEntry e;
  e.waiter = &w;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (HasFired()) return true;
    waiters_.PushBack(&e);
  }
  if (w.WaitFor(d)) return true;
  std::lock_guard<std::mutex> lock(mu_);
  waiters_.Remove(&e);
  return false;
}

Event::CallbackId Event::OnFire(absl::AnyInvocable<void()> fn) const {
  if (never_) return 0;
  if (!HasFired()) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!fired_.load(std::memory_order_relaxed)) {
      CallbackId id = next_id_++;
      callbacks_.emplace(id, std::move(fn));
      return id;
    }
  }
  fn();
  return 0;
}

bool Event::RemoveCallback(CallbackId id) const {
  if (id == 0) return false;
  absl::AnyInvocable<void()> removed;  // destroyed after the lock is released
  std::lock_guard<std::mutex> lock(mu_);
  auto it = callbacks_.find(id);
  if (it == callbacks_.end()) return false;
  removed = std::move(it->second);
  callbacks_.erase(it);
  return true;
}

bool Event::TryLocked(bool, void*, Waiter*, Waiter**, bool*) {
  return fired_.load(std::memory_order_relaxed);
}

void Event::EnqueueLocked(bool, WaitEntry* e) { waiters_.PushBack(e); }

void Event::DequeueLocked(bool, WaitEntry* e) { waiters_.Remove(e); }

}  // namespace hov
