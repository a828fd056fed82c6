#include "base/sync/select.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "absl/container/inlined_vector.h"
#include "absl/random/random.h"

namespace hov {

using sync_internal::Selectable;
using sync_internal::WaitEntry;
using sync_internal::Waiter;

namespace {

// A cheap per-thread generator for the order in which ready cases are considered.
uint64_t NextRandom() {
  thread_local uint64_t state = [] {
    absl::InsecureBitGen gen;
    return absl::Uniform<uint64_t>(gen) | 1;
  }();
  // xorshift64*
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  return state * 0x2545F4914F6CDD1DULL;
}

bool IsSend(const SelectCase& c) { return c.kind() == SelectCase::Kind::kSend; }

}  // namespace

SelectCase::SelectCase(SelectCase&& o) noexcept
    : kind_(o.kind_),
      target_(o.target_),
      keep_(std::move(o.keep_)),
      ops_(o.ops_),
      heap_(o.heap_),
      fn_(o.fn_),
      call_(o.call_) {
  if (ops_ != nullptr) {
    if (heap_) {
      slot_ = o.slot_;
    } else {
      ops_->move(buf_, o.slot_);
      ops_->destroy(o.slot_);
      slot_ = buf_;
    }
  }
  o.ops_ = nullptr;
  o.slot_ = nullptr;
  o.heap_ = false;
}

SelectCase::~SelectCase() {
  if (ops_ == nullptr) return;
  if (heap_) {
    ops_->free(slot_);
  } else {
    ops_->destroy(slot_);
  }
}

int SelectImpl(std::span<const SelectCase> cases) {
  const int n = static_cast<int>(cases.size());
  int default_index = -1;
  absl::InlinedVector<int, 8> order;
  for (int i = 0; i < n; ++i) {
    switch (cases[i].kind_) {
      case SelectCase::Kind::kDefault:
        default_index = i;
        break;
      case SelectCase::Kind::kNever:
        break;
      default:
        order.push_back(i);
    }
  }
  // Fisher-Yates: among several ready cases the first in this order is taken.
  for (int i = static_cast<int>(order.size()) - 1; i > 0; --i) {
    std::swap(order[i], order[NextRandom() % static_cast<uint64_t>(i + 1)]);
  }

  // Lock every distinct object in address order, so that checking all cases and queueing on all
  // of them is one atomic step.
  absl::InlinedVector<Selectable*, 8> targets;
  for (int i : order) targets.push_back(cases[i].target_);
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  auto lock_all = [&] {
    for (Selectable* t : targets) t->mutex().lock();
  };
  auto unlock_all = [&] {
    for (auto it = targets.rbegin(); it != targets.rend(); ++it) (*it)->mutex().unlock();
  };

  lock_all();
  for (int i : order) {
    const SelectCase& c = cases[i];
    Waiter* wake = nullptr;
    bool closed = false;
    if (c.target_->TryLocked(IsSend(c), c.slot_, nullptr, &wake, &closed)) {
      unlock_all();
      if (wake != nullptr) wake->Wake();
      if (closed && IsSend(c)) sync_internal::ThrowPanic("send on closed channel");
      c.RunCallback();
      return i;
    }
  }
  if (default_index >= 0) {
    unlock_all();
    cases[default_index].RunCallback();
    return -1;
  }
  if (order.empty()) {
    unlock_all();
    sync_internal::BlockForever();
  }

  Waiter w;
  absl::InlinedVector<WaitEntry, 8> entries(order.size());
  for (size_t k = 0; k < order.size(); ++k) {
    const SelectCase& c = cases[order[k]];
    WaitEntry& e = entries[k];
    e.waiter = &w;
    e.index = order[k];
    e.slot = c.slot_;
    c.target_->EnqueueLocked(IsSend(c), &e);
  }
  unlock_all();
  w.Wait();

  const int chosen = w.claimed_index();
  bool closed = false;
  for (size_t k = 0; k < order.size(); ++k) {
    WaitEntry& e = entries[k];
    const SelectCase& c = cases[order[k]];
    // The completing side may still be unlinking stale entries of ours under the lock.
    std::lock_guard<std::mutex> lock(c.target_->mutex());
    c.target_->DequeueLocked(IsSend(c), &e);
    if (e.index == chosen) closed = e.closed;
  }
  const SelectCase& c = cases[chosen];
  if (closed && IsSend(c)) sync_internal::ThrowPanic("send on closed channel");
  c.RunCallback();
  return chosen;
}

}  // namespace hov
