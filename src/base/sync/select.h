// Select: wait on several channel operations and events at once; exactly one ready case is taken.
//
//   switch (Select({OnRecv(jobs, [&](std::optional<Job> j) { ... }),
//                   OnRecv(ctx.Done()),
//                   Default()})) { ... }
//
// When several cases are ready one is chosen at random, so no case starves. A case on a nil
// channel is never ready. With a Default case Select never blocks and returns -1 when nothing
// was ready. The callback of the chosen case runs before Select returns, on the calling thread.
// Callbacks are borrowed: they must outlive the Select call (lambdas written inline do).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "base/sync/channel.h"
#include "base/sync/event.h"

namespace hov {

class SelectCase {
 public:
  enum class Kind : unsigned char { kRecv, kSend, kEvent, kDefault, kNever };

  SelectCase(SelectCase&& o) noexcept;
  SelectCase& operator=(SelectCase&&) = delete;
  SelectCase(const SelectCase&) = delete;
  ~SelectCase();

  Kind kind() const { return kind_; }

  // Builders; use the free functions OnRecv / OnSend / Default below.
  template <class T, class F>
  static SelectCase Recv(const Channel<T>& ch, F* fn);
  template <class T, class F>
  static SelectCase Send(const Channel<T>& ch, T v, F* fn);
  template <class F>
  static SelectCase Wait(const Event& ev, F* fn);
  template <class F>
  static SelectCase Otherwise(F* fn);

 private:
  friend int SelectImpl(std::span<const SelectCase> cases);

  // Type-specific operations on the slot (an std::optional<T> for receives, a T for sends).
  struct SlotOps {
    void (*destroy)(void* slot);         // in inline storage
    void (*move)(void* dst, void* src);  // move-constructs into raw storage
    void (*free)(void* slot);            // a heap-allocated slot
  };
  static constexpr size_t kInline = 48;

  SelectCase(Kind kind, sync_internal::Selectable* target, std::shared_ptr<void> keep)
      : kind_(kind), target_(target), keep_(std::move(keep)) {}

  template <class S, class... Args>
  void EmplaceSlot(Args&&... args);
  void RunCallback() const {
    // fn_ points at the caller's callable, slot_ at this case's mutable storage.
    if (call_ != nullptr) call_(fn_, slot_);
  }

  Kind kind_;
  sync_internal::Selectable* target_;  // null for kDefault and kNever
  std::shared_ptr<void> keep_;         // keeps a channel's state alive
  const SlotOps* ops_ = nullptr;
  void* slot_ = nullptr;
  bool heap_ = false;
  void* fn_ = nullptr;
  void (*call_)(void* fn, void* slot) = nullptr;
  // The slot's inline storage; Select fills it through slot_ even for the const cases of an
  // initializer_list.
  alignas(std::max_align_t) mutable unsigned char buf_[kInline];
};

// Runs one case and returns its index, or -1 when the Default case was taken. Panics "send on
// closed channel" when a send case is chosen on a closed channel. With no cases that can ever
// become ready and no Default, blocks forever.
int SelectImpl(std::span<const SelectCase> cases);
inline int Select(std::span<SelectCase> cases) { return SelectImpl(cases); }
inline int Select(std::initializer_list<SelectCase> cases) {
  return SelectImpl(std::span<const SelectCase>(cases.begin(), cases.size()));
}

// A receive case; fn gets the value, or nullopt when the channel is closed and drained.
template <class T, class F>
SelectCase OnRecv(const Channel<T>& ch, F&& fn) {
  static_assert(std::is_invocable_v<F&, std::optional<T>>,
                "OnRecv callback must accept std::optional<T>");
  return SelectCase::Recv(ch, &fn);
}
template <class T>
SelectCase OnRecv(const Channel<T>& ch) {
  return SelectCase::Recv<T, void>(ch, nullptr);
}
// A case that is ready once the event has fired (ctx.Done(), a task's Finished()).
template <class F>
SelectCase OnRecv(const Event& ev, F&& fn) {
  return SelectCase::Wait(ev, &fn);
}
inline SelectCase OnRecv(const Event& ev) { return SelectCase::Wait<void>(ev, nullptr); }
// A send case; fn runs after v was handed over.
template <class T, class F>
SelectCase OnSend(const Channel<T>& ch, std::type_identity_t<T> v, F&& fn) {
  return SelectCase::Send(ch, std::move(v), &fn);
}
template <class T>
SelectCase OnSend(const Channel<T>& ch, std::type_identity_t<T> v) {
  return SelectCase::Send<T, void>(ch, std::move(v), nullptr);
}
template <class F>
SelectCase Default(F&& fn) {
  return SelectCase::Otherwise(&fn);
}
inline SelectCase Default() { return SelectCase::Otherwise<void>(nullptr); }

// ---- implementation ----

template <class S, class... Args>
void SelectCase::EmplaceSlot(Args&&... args) {
  static const SlotOps ops = {
      [](void* p) { static_cast<S*>(p)->~S(); },
      [](void* dst, void* src) { new (dst) S(std::move(*static_cast<S*>(src))); },
      [](void* p) { delete static_cast<S*>(p); },
  };
  ops_ = &ops;
  if constexpr (sizeof(S) <= kInline && alignof(S) <= alignof(std::max_align_t)) {
    slot_ = new (buf_) S(std::forward<Args>(args)...);
  } else {
    slot_ = new S(std::forward<Args>(args)...);
    heap_ = true;
  }
}

template <class T, class F>
SelectCase SelectCase::Recv(const Channel<T>& ch, F* fn) {
  SelectCase c(ch.is_nil() ? Kind::kNever : Kind::kRecv, ch.state().get(), ch.state());
  c.EmplaceSlot<std::optional<T>>();
  if constexpr (!std::is_void_v<F>) {
    c.fn_ = const_cast<void*>(static_cast<const void*>(fn));
    c.call_ = [](void* f, void* slot) {
      (*static_cast<F*>(f))(std::move(*static_cast<std::optional<T>*>(slot)));
    };
  }
  return c;
}

template <class T, class F>
SelectCase SelectCase::Send(const Channel<T>& ch, T v, F* fn) {
  SelectCase c(ch.is_nil() ? Kind::kNever : Kind::kSend, ch.state().get(), ch.state());
  c.EmplaceSlot<T>(std::move(v));
  if constexpr (!std::is_void_v<F>) {
    c.fn_ = const_cast<void*>(static_cast<const void*>(fn));
    c.call_ = [](void* f, void*) { (*static_cast<F*>(f))(); };
  }
  return c;
}

template <class F>
SelectCase SelectCase::Wait(const Event& ev, F* fn) {
  SelectCase c(ev.CanFire() ? Kind::kEvent : Kind::kNever, const_cast<Event*>(&ev), nullptr);
  if constexpr (!std::is_void_v<F>) {
    c.fn_ = const_cast<void*>(static_cast<const void*>(fn));
    c.call_ = [](void* f, void*) { (*static_cast<F*>(f))(); };
  }
  return c;
}

template <class F>
SelectCase SelectCase::Otherwise(F* fn) {
  SelectCase c(Kind::kDefault, nullptr, nullptr);
  if constexpr (!std::is_void_v<F>) {
    c.fn_ = const_cast<void*>(static_cast<const void*>(fn));
    c.call_ = [](void* f, void*) { (*static_cast<F*>(f))(); };
  }
  return c;
}

}  // namespace hov
