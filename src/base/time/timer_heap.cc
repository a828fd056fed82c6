#include "base/time/timer_heap.h"

#include <utility>

namespace hov::time_internal {

void TimerHeap::Push(HeapEntry* e, int64_t when) {
  e->when = when;
  e->seq = next_seq_++;
  v_.push_back(e);
  e->heap_index = v_.size() - 1;
  Up(v_.size() - 1);
}

bool TimerHeap::Remove(HeapEntry* e) {
  if (!e->in_heap()) return false;
  size_t i = e->heap_index;
  e->heap_index = HeapEntry::kNotInHeap;
  HeapEntry* last = v_.back();
  v_.pop_back();
  if (i < v_.size()) {
    Place(i, last);
    Up(i);
    Down(last->heap_index);
  }
  return true;
}

HeapEntry* TimerHeap::Pop() {
  if (v_.empty()) return nullptr;
  HeapEntry* top = v_.front();
  Remove(top);
  return top;
}

void TimerHeap::Up(size_t i) {
  HeapEntry* e = v_[i];
  while (i > 0) {
    size_t parent = (i - 1) / 2;
    if (!Less(e, v_[parent])) break;
    Place(i, v_[parent]);
    i = parent;
  }
  Place(i, e);
}

void TimerHeap::Down(size_t i) {
  HeapEntry* e = v_[i];
  const size_t n = v_.size();
  for (;;) {
    size_t child = 2 * i + 1;
    if (child >= n) break;
    if (child + 1 < n && Less(v_[child + 1], v_[child])) ++child;
    if (!Less(v_[child], e)) break;
    Place(i, v_[child]);
    i = child;
  }
  Place(i, e);
}

}  // namespace hov::time_internal
