// Event: a one-shot signal ("done", "finished", "ready"). Once fired it stays fired; waiting on
// a fired event returns at once. Events are selectable (OnRecv(event) in Select) and run
// registered callbacks when they fire, which is how cancellation propagates without watcher
// threads.
#pragma once

#include <atomic>
#include <cstdint>

#include "absl/container/btree_map.h"
#include "absl/functional/any_invocable.h"
#include "absl/time/time.h"
#include "base/sync/waiter.h"

namespace hov {

class Event final : public sync_internal::Selectable {
 public:
  // Identifies a callback registered with OnFire; 0 means "none registered".
  using CallbackId = uint64_t;

  Event() = default;
  ~Event() override = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // An event that never fires (the Done of a context that cannot be canceled). Waiting on it
  // blocks forever, OnFire keeps nothing, and it is never ready in a Select.
  static const Event& Never();

  // Fires the event: wakes every waiter, then runs the registered callbacks on this thread in
  // registration order. Idempotent; only the first call does anything.
  void Fire();

  bool HasFired() const { return fired_.load(std::memory_order_acquire); }
  // False only for Never().
  bool CanFire() const { return !never_; }

  void Wait() const;
  // Waits at most d; true if the event fired.
  bool WaitFor(absl::Duration d) const;

  // Registers fn to run when the event fires. Callbacks run on the firing thread and must be
  // quick and must not block. If the event has already fired, fn runs now, on this thread, and 0
  // is returned.
  CallbackId OnFire(absl::AnyInvocable<void()> fn) const;
  // Removes a callback; true if it was removed before it started to run.
  bool RemoveCallback(CallbackId id) const;

  // Selectable.
  bool TryLocked(bool is_send, void* slot, sync_internal::Waiter* self,
                 sync_internal::Waiter** wake, bool* closed) override;
  void EnqueueLocked(bool is_send, sync_internal::WaitEntry* e) override;
  void DequeueLocked(bool is_send, sync_internal::WaitEntry* e) override;

 private:
  struct NeverTag {};
  explicit Event(NeverTag) : never_(true) {}

  std::atomic<bool> fired_{false};
  const bool never_ = false;
  // Guarded by mu_.
  mutable sync_internal::WaitQueue waiters_;
  mutable absl::btree_map<CallbackId, absl::AnyInvocable<void()>> callbacks_;
  mutable CallbackId next_id_ = 1;
};

}  // namespace hov
