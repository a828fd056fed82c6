// Channel<T>: a typed queue between tasks, bounded or rendezvous, closable, selectable.
//
// A Channel is a cheap copyable handle to shared state; copies refer to the same queue. A
// default-constructed Channel is the nil channel: sends and receives block forever and, in a
// Select, its cases are never ready (the usual way to disable a case).
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/sync/waiter.h"

namespace hov {

// What a non-blocking send did.
enum class SendResult {
  kSent,    // a receiver took the value or it was buffered
  kFull,    // no receiver waits and the buffer is full (or the channel is nil); value untouched
  kClosed,  // the channel is closed; value untouched
};

namespace sync_internal {

// Throws hov::Panic with the given text (kept out of line so this header does not need the
// error library).
[[noreturn]] void ThrowPanic(const char* text);
// Blocks the calling thread forever (operations on a nil channel).
[[noreturn]] void BlockForever();

template <class T>
class ChannelState final : public Selectable {
 public:
  explicit ChannelState(size_t cap)
      : cap_(cap), buf_(cap > 0 ? std::make_unique<std::optional<T>[]>(cap) : nullptr) {}

  size_t cap() const { return cap_; }
  size_t Len() const {
    std::lock_guard<std::mutex> lock(mu_);
    return count_;
  }

  // Send: blocks until a receiver takes v or there is room in the buffer.
  void Send(T& v) {
    Waiter* wake = nullptr;
    bool closed = false;
    std::unique_lock<std::mutex> lock(mu_);
    if (TryLocked(true, &v, nullptr, &wake, &closed)) {
      lock.unlock();
      if (closed) ThrowPanic("send on closed channel");
      if (wake != nullptr) wake->Wake();
      return;
    }
    Waiter w;
    WaitEntry e;
    e.waiter = &w;
    e.slot = &v;
    sendq_.PushBack(&e);
    lock.unlock();
    w.Wait();
    if (e.closed) ThrowPanic("send on closed channel");
  }

  std::optional<T> Recv() {
    std::optional<T> out;
    Waiter* wake = nullptr;
    bool closed = false;
    std::unique_lock<std::mutex> lock(mu_);
    if (TryLocked(false, &out, nullptr, &wake, &closed)) {
      lock.unlock();
      if (wake != nullptr) wake->Wake();
      return out;
    }
    Waiter w;
    WaitEntry e;
    e.waiter = &w;
    e.slot = &out;
    recvq_.PushBack(&e);
    lock.unlock();
    w.Wait();
    return out;
  }

  SendResult TrySend(T& v) {
    Waiter* wake = nullptr;
    bool closed = false;
    bool done;
    {
      std::lock_guard<std::mutex> lock(mu_);
      done = TryLocked(true, &v, nullptr, &wake, &closed);
    }
    if (closed) return SendResult::kClosed;
    if (wake != nullptr) wake->Wake();
    return done ? SendResult::kSent : SendResult::kFull;
  }

  std::optional<T> TryRecv(bool* closed_out) {
    std::optional<T> out;
    Waiter* wake = nullptr;
    bool closed = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      TryLocked(false, &out, nullptr, &wake, &closed);
    }
    if (wake != nullptr) wake->Wake();
    if (closed_out != nullptr) *closed_out = closed;
    return out;
  }

  void Close() {
    // Entries are collected first and woken after the lock is released.
    WaitEntry* woken_head = nullptr;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (closed_) ThrowPanic("close of closed channel");  // the guard unlocks while unwinding
      closed_ = true;
      auto collect = [&](WaitEntry* e) {
        e->next = woken_head;
        woken_head = e;
      };
      recvq_.ClaimAll(collect);
      sendq_.ClaimAll([&](WaitEntry* e) {
        e->closed = true;
        collect(e);
      });
    }
    while (woken_head != nullptr) {
      WaitEntry* e = woken_head;
      woken_head = e->next;  // read before Wake: the entry may vanish right after
      e->waiter->Wake();
    }
  }

  bool TryLocked(bool is_send, void* slot, Waiter* self, Waiter** wake,
                 bool* closed) override {
    if (is_send) {
      T& v = *static_cast<T*>(slot);
      if (closed_) {
        *closed = true;
        return true;
      }
      if (WaitEntry* r = recvq_.ClaimFirst(self)) {
        // A receiver is blocked, so the buffer is empty: hand the value over directly.
        static_cast<std::optional<T>*>(r->slot)->emplace(std::move(v));
        *wake = r->waiter;
        return true;
      }
      if (count_ < cap_) {
        buf_[(head_ + count_) % cap_].emplace(std::move(v));
        ++count_;
        return true;
      }
      return false;
    }
    auto* out = static_cast<std::optional<T>*>(slot);
    if (count_ > 0) {
      std::optional<T>& front = buf_[head_];
      out->emplace(std::move(*front));
      front.reset();
      head_ = (head_ + 1) % cap_;
      --count_;
      // A blocked sender's value moves into the freed place.
      if (WaitEntry* s = sendq_.ClaimFirst(self)) {
        buf_[(head_ + count_) % cap_].emplace(std::move(*static_cast<T*>(s->slot)));
        ++count_;
        *wake = s->waiter;
      }
      return true;
    }
    if (WaitEntry* s = sendq_.ClaimFirst(self)) {
      out->emplace(std::move(*static_cast<T*>(s->slot)));
      *wake = s->waiter;
      return true;
    }
    if (closed_) {
      *closed = true;
      return true;
    }
    return false;
  }

  void EnqueueLocked(bool is_send, WaitEntry* e) override {
    (is_send ? sendq_ : recvq_).PushBack(e);
  }
  void DequeueLocked(bool is_send, WaitEntry* e) override {
    (is_send ? sendq_ : recvq_).Remove(e);
  }

 private:
  const size_t cap_;
  // Guarded by mu_.
  std::unique_ptr<std::optional<T>[]> buf_;
  size_t head_ = 0;
  size_t count_ = 0;
  bool closed_ = false;
  WaitQueue recvq_;
  WaitQueue sendq_;
};

}  // namespace sync_internal

template <class T>
class Channel {
 public:
  using value_type = T;

  // The nil channel.
  Channel() = default;

  // A new channel; capacity 0 makes a rendezvous channel where each send waits for a receiver.
  static Channel Make(size_t capacity = 0) {
    return Channel(std::make_shared<sync_internal::ChannelState<T>>(capacity));
  }

  // Blocks until the value is taken or buffered. Panics "send on closed channel".
  void Send(T v) const {
    if (!s_) sync_internal::BlockForever();
    s_->Send(v);
  }
  // Blocks for a value; nullopt once the channel is closed and drained.
  std::optional<T> Recv() const {
    if (!s_) sync_internal::BlockForever();
    return s_->Recv();
  }
  // Sends without blocking. v is moved from only on kSent; a nil channel is always kFull.
  // Unlike Send, a closed channel is reported, not a panic: callers that race a Close (a
  // subscriber that went away) can drop it and go on.
  SendResult TrySend(T& v) const { return s_ ? s_->TrySend(v) : SendResult::kFull; }
  SendResult TrySend(T&& v) const { return TrySend(v); }
  // Receives without blocking. nullopt when nothing is ready; *closed tells a closed, drained
  // channel apart from an empty one.
  std::optional<T> TryRecv(bool* closed = nullptr) const {
    if (!s_) {
      if (closed != nullptr) *closed = false;
      return std::nullopt;
    }
    return s_->TryRecv(closed);
  }
  // Wakes every blocked receiver (they get nullopt once the buffer drains) and panics any
  // blocked sender. A second Close panics "close of closed channel".
  void Close() const {
    if (!s_) sync_internal::ThrowPanic("close of nil channel");
    s_->Close();
  }

  size_t Len() const { return s_ ? s_->Len() : 0; }
  size_t Cap() const { return s_ ? s_->cap() : 0; }

  bool is_nil() const { return s_ == nullptr; }
  explicit operator bool() const { return s_ != nullptr; }
  // Handles are equal when they refer to the same channel.
  friend bool operator==(const Channel& a, const Channel& b) { return a.s_ == b.s_; }

  // For Select.
  const std::shared_ptr<sync_internal::ChannelState<T>>& state() const { return s_; }

 private:
  explicit Channel(std::shared_ptr<sync_internal::ChannelState<T>> s) : s_(std::move(s)) {}
  std::shared_ptr<sync_internal::ChannelState<T>> s_;
};

}  // namespace hov
