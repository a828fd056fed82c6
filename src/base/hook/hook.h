// Process-wide replaceable state: an atomic slot holding a function or a value.
//
//   inline Hook<void(std::string_view)> exit_hook{&DefaultExit};
//   HookRestorer restore = exit_hook.Replace(&TestExit);  // the old one is back when it goes
//   exit_hook(msg);
//
//   inline Hook<bool> pinning{false};
//   if (pinning.Get()) ...
//
// This is the one form for every replaceable global: an implementation swapped at start-up, a
// setting that tests change. Replace hands back a restorer that tests hold for the length of the
// test; start-up code that installs for good calls Keep() on it.
//
// Reads are one atomic load; replacements are rare (start-up and tests). Replaced functions and
// values are kept alive until process exit so a reader racing a replacement never sees freed
// memory.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace hov {

// Puts back what a Hook held before a replacement when it is destroyed (or on Restore()).
// Move-only; restorers of one hook are meant to go in the reverse order of their replacements,
// as scoped objects do. Assigning a restorer to one that holds a replacement already keeps both:
//
//   HookRestorer r = hook.Replace(a);
//   r = hook.Replace(b);   // b is installed; when r goes, a and then the original come back
class [[nodiscard]] HookRestorer {
 public:
  HookRestorer() = default;
  explicit HookRestorer(std::function<void()> restore) : restore_(std::move(restore)) {}
  HookRestorer(HookRestorer&& o) noexcept : restore_(std::exchange(o.restore_, nullptr)) {}
  HookRestorer& operator=(HookRestorer&& o) noexcept {
    if (this == &o) return *this;
    std::function<void()> later = std::exchange(o.restore_, nullptr);
    if (!restore_) {
      restore_ = std::move(later);
    } else if (later) {
      // The newer replacement is undone first.
      restore_ = [later = std::move(later), earlier = std::move(restore_)] {
        later();
        earlier();
      };
    }
    return *this;
  }
  HookRestorer(const HookRestorer&) = delete;
  HookRestorer& operator=(const HookRestorer&) = delete;
  ~HookRestorer() { Restore(); }

  // Restores now; later calls and the destructor do nothing.
  void Restore() {
    if (auto r = std::exchange(restore_, nullptr)) r();
  }
  // Leaves the replacement in place for the rest of the process.
  void Keep() && { restore_ = nullptr; }

 private:
  std::function<void()> restore_;
};

namespace hook_internal {

// The slot: an atomic pointer into an append-only list of everything ever stored.
template <class T>
class Slot {
 public:
  constexpr Slot() = default;

  const T* Load() const { return slot_.load(std::memory_order_acquire); }

  HookRestorer Replace(T v) {
    const T* old = Store(std::move(v));
    return HookRestorer([this, old] { slot_.store(old, std::memory_order_release); });
  }

  const T* Store(T v) {
    std::lock_guard<std::mutex> l(mu_);
    if (kept_ == nullptr) kept_ = new std::vector<std::unique_ptr<const T>>();
    kept_->push_back(std::make_unique<const T>(std::move(v)));
    return slot_.exchange(kept_->back().get(), std::memory_order_acq_rel);
  }

 private:
  std::atomic<const T*> slot_{nullptr};
  std::mutex mu_;
  // Never freed, not even by static destruction: a task still running at exit may read the slot.
  std::vector<std::unique_ptr<const T>>* kept_ = nullptr;
};

}  // namespace hook_internal

// A replaceable value. Unset, it reads as a value-initialised T.
template <class T>
class Hook {
 public:
  constexpr Hook() = default;
  explicit Hook(T initial) { slot_.Store(std::move(initial)); }
  Hook(const Hook&) = delete;
  Hook& operator=(const Hook&) = delete;

  const T& Get() const {
    const T* v = slot_.Load();
    if (v != nullptr) return *v;
    static const T* const kZero = new T();
    return *kZero;
  }

  // Installs `value`; the restorer puts the previous one back.
  HookRestorer Replace(T value) { return slot_.Replace(std::move(value)); }

 private:
  hook_internal::Slot<T> slot_;
};

// A replaceable function.
template <class R, class... Args>
class Hook<R(Args...)> {
 public:
  using Fn = std::function<R(Args...)>;

  constexpr Hook() = default;
  explicit Hook(Fn initial) { slot_.Store(std::move(initial)); }
  Hook(const Hook&) = delete;
  Hook& operator=(const Hook&) = delete;

  // Calls the current function (a default-constructed R when none is set).
  R operator()(Args... args) const {
    const Fn* f = slot_.Load();
    if (f == nullptr || !*f) {
      if constexpr (std::is_void_v<R>) {
        return;
      } else {
        return R();
      }
    }
    return (*f)(std::forward<Args>(args)...);
  }

  bool IsSet() const {
    const Fn* f = slot_.Load();
    return f != nullptr && static_cast<bool>(*f);
  }

  // Installs `fn` (an empty function unsets the hook); the restorer puts the previous one back.
  HookRestorer Replace(Fn fn) { return slot_.Replace(std::move(fn)); }

 private:
  hook_internal::Slot<Fn> slot_;
};

}  // namespace hov
