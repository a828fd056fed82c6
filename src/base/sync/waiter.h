// The waiting protocol shared by everything a blocked task can wait on: channels, events and,
// through their channels, timers.
//
// A blocked call (a receive, a send, an event wait or a whole Select) owns one Waiter on its
// stack and puts one WaitEntry per case into the queues of the objects it waits on. Whoever makes
// one of those cases ready claims the Waiter (an atomic compare-and-swap, so only the first of
// several ready cases wins), completes the data hand-off through the entry's slot while holding
// the object's lock, and then wakes the waiter. Entries whose waiter was already claimed elsewhere
// are stale and skipped. This keeps rendezvous hand-off direct (no intermediate buffer) and lets
// a Select sleep once on any number of objects.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "absl/time/time.h"

namespace hov::sync_internal {

class Waiter {
 public:
  static constexpr int kUnclaimed = -1;
  static constexpr int kTimedOut = -2;

  Waiter() = default;
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  // Claims the waiter for case `index`; only the first claim succeeds.
  bool TryClaim(int index) {
    int expected = kUnclaimed;
    return state_.compare_exchange_strong(expected, index, std::memory_order_acq_rel);
  }
  int claimed_index() const { return state_.load(std::memory_order_acquire); }

  // Called by the claimer once the hand-off is complete. The waiter may return (and its storage
  // vanish) as soon as this releases the lock (POSIX allows destroying a mutex right after
  // another thread unlocked it), so nothing may touch it afterwards.
  void Wake() {
    std::lock_guard<std::mutex> lock(mu_);
    woken_ = true;
    cv_.notify_one();
  }

  // Blocks until Wake.
  void Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return woken_; });
  }

  // Blocks until Wake or the timeout (on the monotonic clock). On timeout the waiter claims
  // itself with kTimedOut so no case can complete any more, and returns false. When a case won
  // the race, waits for its wake and returns true.
  bool WaitFor(absl::Duration timeout) {
    {
      std::unique_lock<std::mutex> lock(mu_);
      if (cv_.wait_for(lock, absl::ToChronoNanoseconds(timeout), [this] { return woken_; })) {
        return true;
      }
    }
    if (TryClaim(kTimedOut)) return false;
    Wait();
    return true;
  }

 private:
  std::atomic<int> state_{kUnclaimed};
  std::mutex mu_;
  std::condition_variable cv_;
  bool woken_ = false;
};

// One case of a blocked call, linked into a queue of the object it waits on.
struct WaitEntry {
  Waiter* waiter = nullptr;
  int index = 0;         // the case index reported through Waiter::TryClaim
  void* slot = nullptr;  // receive: std::optional<T>* to fill; send: T* to move from
  bool closed = false;   // a send completed by Close: the sender panics
  WaitEntry* prev = nullptr;
  WaitEntry* next = nullptr;
  bool linked = false;
};

// Intrusive FIFO of entries, guarded by the owning object's mutex.
class WaitQueue {
 public:
  bool empty() const { return head_ == nullptr; }

  void PushBack(WaitEntry* e) {
    e->prev = tail_;
    e->next = nullptr;
    if (tail_ != nullptr) {
      tail_->next = e;
    } else {
      head_ = e;
    }
    tail_ = e;
    e->linked = true;
  }

  void Remove(WaitEntry* e) {
    if (!e->linked) return;
    if (e->prev != nullptr) {
      e->prev->next = e->next;
    } else {
      head_ = e->next;
    }
    if (e->next != nullptr) {
      e->next->prev = e->prev;
    } else {
      tail_ = e->prev;
    }
    e->prev = e->next = nullptr;
    e->linked = false;
  }

  // Unlinks and returns the first entry whose waiter this call manages to claim, dropping stale
  // entries on the way. Entries of `self` (the caller's own Select) are skipped, never matched:
  // a task cannot rendezvous with itself.
  WaitEntry* ClaimFirst(const Waiter* self = nullptr) {
    WaitEntry* e = head_;
    while (e != nullptr) {
      WaitEntry* next = e->next;
      if (e->waiter != self) {
        Remove(e);
        if (e->waiter->TryClaim(e->index)) return e;
      }
      e = next;
    }
    return nullptr;
  }

  // Unlinks every entry (used by Fire and Close); calls fn for each one this call claimed.
  template <class F>
  void ClaimAll(F&& fn) {
    while (head_ != nullptr) {
      WaitEntry* e = head_;
      Remove(e);
      if (e->waiter->TryClaim(e->index)) fn(e);
    }
  }

 private:
  WaitEntry* head_ = nullptr;
  WaitEntry* tail_ = nullptr;
};

// The face channels and events show to Select. All *Locked calls happen with mutex() held.
class Selectable {
 public:
  virtual ~Selectable() = default;
  std::mutex& mutex() const { return mu_; }

  // Completes the case now if it is ready: for a receive fills *slot (std::optional<T>*), for a
  // send moves from *slot (T*). A counterpart that must be woken after the lock is released is
  // returned in *wake. Sets *closed for a send on a closed channel (the caller panics) and for a
  // receive from a closed, drained channel. Returns false when the case would block.
  virtual bool TryLocked(bool is_send, void* slot, Waiter* self, Waiter** wake,
                         bool* closed) = 0;
  virtual void EnqueueLocked(bool is_send, WaitEntry* e) = 0;
  virtual void DequeueLocked(bool is_send, WaitEntry* e) = 0;

 protected:
  mutable std::mutex mu_;
};

}  // namespace hov::sync_internal
