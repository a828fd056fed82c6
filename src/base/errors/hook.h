// A process-wide replaceable operation: an atomic slot holding a function.
//
//   inline Hook<void(std::string_view)> exit_hook{&DefaultExit};
//   auto restore = exit_hook.Replace(&TestExit);   // returns a function that puts the old back
//   exit_hook(msg);
//
// Reads are one atomic load; replacements are rare (start-up and tests). Replaced functions are
// kept alive until process exit so a reader racing a replacement never calls freed code.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace hov {

template <class Sig>
class Hook;

template <class R, class... Args>
class Hook<R(Args...)> {
 public:
  using Fn = std::function<R(Args...)>;

  constexpr Hook() = default;
  explicit Hook(Fn initial) { Store(std::move(initial)); }
  Hook(const Hook&) = delete;
  Hook& operator=(const Hook&) = delete;

  // Calls the current function (a default-constructed R when none is set).
  R operator()(Args... args) const {
    const Fn* f = slot_.load(std::memory_order_acquire);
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
    const Fn* f = slot_.load(std::memory_order_acquire);
    return f != nullptr && static_cast<bool>(*f);
  }

  // Installs `fn`; the returned function restores the previous one.
  std::function<void()> Replace(Fn fn) {
    const Fn* old = Store(std::move(fn));
    return [this, old] { slot_.store(old, std::memory_order_release); };
  }

 private:
  const Fn* Store(Fn fn) {
    std::lock_guard<std::mutex> l(mu_);
    kept_.push_back(std::make_unique<const Fn>(std::move(fn)));
    return slot_.exchange(kept_.back().get(), std::memory_order_acq_rel);
  }

  std::atomic<const Fn*> slot_{nullptr};
  std::mutex mu_;
  std::vector<std::unique_ptr<const Fn>> kept_;
};

}  // namespace hov
