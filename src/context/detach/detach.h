// Work that must outlive the request that started it.
//
// RunDetached runs a function on a new task with a context that is cut off from the caller's
// cancellation and deadline but keeps the caller's values for which a preserve function is
// registered. Modules register their preserve functions while the process starts; the first
// detachment freezes the registry.
#pragma once

#include <functional>
#include <memory>
#include <source_location>
#include <utility>

#include "base/context/context.h"
#include "base/hook/hook.h"
#include "base/sync/event.h"

namespace hov::detach {

// What a preserve function decides for one value: the value to carry into the detached context
// (null drops it) and an optional clean-up, run after the detached function returns.
template <class T>
struct Preserved {
  std::shared_ptr<const T> value;
  std::function<void()> cleanup;
};
template <class T>
using PreserveFunc = std::function<Preserved<T>(std::shared_ptr<const T> value)>;

namespace internal {
struct ErasedPreserved {
  ContextValue value;  // value.value null = dropped
  std::function<void()> cleanup;
};
using ErasedPreserveFunc = std::function<ErasedPreserved(const ContextValue& value)>;
void RegisterErased(const void* key, std::string_view key_name, ErasedPreserveFunc fn);
}  // namespace internal

// Adds or replaces the preserve function of a key. Registering after the first RunDetached is a
// programming error and panics.
template <class T>
void RegisterPreserveFunc(const ContextKey<T>& key, PreserveFunc<T> fn) {
  internal::RegisterErased(
      &key, key.name(),
      [fn = std::move(fn)](const ContextValue& v) -> internal::ErasedPreserved {
        Preserved<T> p = fn(std::static_pointer_cast<const T>(v.value));
        return {ContextValue{std::move(p.value), &context_internal::PrintValue<T>},
                std::move(p.cleanup)};
      });
}

// A preserve function that keeps the value as it is, with no clean-up.
template <class T>
PreserveFunc<T> KeepValue() {
  return [](std::shared_ptr<const T> v) { return Preserved<T>{std::move(v), nullptr}; };
}

// The handle of a detached run; copies share the same state.
class Task {
 public:
  // Asks the function to stop by cancelling its context; later calls do nothing.
  void Cancel() const { state_->cancel.Fire(); }
  // Fires when the function has returned and every clean-up has run.
  const Event& Finished() const { return state_->closed; }

  struct State {
    Event cancel;
    Event closed;
  };

 private:
  friend Task RunDetached(const Context&, std::function<void(const Context&)>,
                          std::source_location);
  explicit Task(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

// Runs f on a new task with a context that keeps the preserved values of ctx, has no deadline,
// and is done only when the Task is cancelled.
Task RunDetached(const Context& ctx, std::function<void(const Context&)> f,
                 std::source_location loc = std::source_location::current());

// The detached context ctx was derived from, if any (its values and cancellation).
const ContextNode* FromContext(const Context& ctx);

// For tests: whether late reads of preserved values panic (normally decided once from the
// environment at start-up), until the restorer goes.
HookRestorer ReplaceTestPanicForTesting(bool on);

}  // namespace hov::detach
