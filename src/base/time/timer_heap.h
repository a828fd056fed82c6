// An indexed binary min-heap of timer entries keyed by an int64 instant (nanoseconds on whatever
// clock the owner uses). Entries know their position, so removal is O(log n); equal instants
// come out in insertion order. The real-time timer thread and FakeClock both use it, and so can
// any other timer service (e.g. one on the wall clock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hov::time_internal {

struct HeapEntry {
  static constexpr size_t kNotInHeap = ~size_t{0};
  int64_t when = 0;
  uint64_t seq = 0;
  size_t heap_index = kNotInHeap;
  void* owner = nullptr;  // the timer this entry belongs to, for the heap's user
  bool in_heap() const { return heap_index != kNotInHeap; }
};

class TimerHeap {
 public:
  bool empty() const { return v_.empty(); }
  size_t size() const { return v_.size(); }
  HeapEntry* Top() const { return v_.empty() ? nullptr : v_.front(); }

  // Inserts e (which must not be in a heap) at instant `when`.
  void Push(HeapEntry* e, int64_t when);
  // Removes e if present; true if it was.
  bool Remove(HeapEntry* e);
  // Removes and returns the earliest entry, or null.
  HeapEntry* Pop();

 private:
  static bool Less(const HeapEntry* a, const HeapEntry* b) {
    return a->when != b->when ? a->when < b->when : a->seq < b->seq;
  }
  void Place(size_t i, HeapEntry* e) {
    v_[i] = e;
    e->heap_index = i;
  }
  void Up(size_t i);
  void Down(size_t i);

  std::vector<HeapEntry*> v_;
  uint64_t next_seq_ = 0;
};

}  // namespace hov::time_internal
