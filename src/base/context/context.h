// Context: cancellation, deadlines and request-scoped values that travel down a call tree.
//
// A Context is a cheap copyable handle to an immutable-from-outside node; it is never null (a
// default-constructed Context is Background()). Derived contexts are done when their parent is
// done, when their cancel function is called, or when their deadline passes, whichever comes
// first; being done never travels upwards. Propagation runs on the canceling thread through
// Event callbacks (no watcher threads); a deadline arms one timer on the process timer thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "absl/time/time.h"
#include "base/context/context_node.h"
#include "base/errors/errors.h"
#include "base/sync/event.h"

namespace hov {

// Typed key for WithValue/Value. Identity is the key object's address, so keys are declared
// once, usually as constants at namespace scope:
//   inline constexpr ContextKey<UserID> kUserKey("auth.userKey");
// The name only shows up in DebugString.
template <class T>
class ContextKey {
 public:
  constexpr explicit ContextKey(std::string_view name) : name_(name) {}
  ContextKey(const ContextKey&) = delete;
  ContextKey& operator=(const ContextKey&) = delete;
  constexpr std::string_view name() const { return name_; }

 private:
  std::string_view name_;
};

class Context {
 public:
  // Background().
  Context();
  explicit Context(std::shared_ptr<const ContextNode> node) : node_(std::move(node)) {}

  // The root: never done, no deadline, no values. Also stands where a context is still to be
  // threaded through ("TODO").
  static Context Background();

  // Fires when the context is done; Event::Never() for contexts that can never be done.
  const Event& Done() const { return node_->Done(); }
  // No error while not done; then Canceled or DeadlineExceeded.
  Error Err() const { return node_->Err(); }
  std::optional<absl::Time> Deadline() const { return node_->Deadline(); }

  // The value stored under key by the nearest WithValue, or null.
  template <class T>
  const T* Value(const ContextKey<T>& key) const {
    const ContextValue* v = node_->Value(&key);
    return v != nullptr ? static_cast<const T*>(v->value.get()) : nullptr;
  }
  // Same, keeping the value alive independently of the context.
  template <class T>
  std::shared_ptr<const T> SharedValue(const ContextKey<T>& key) const {
    const ContextValue* v = node_->Value(&key);
    return v != nullptr ? std::static_pointer_cast<const T>(v->value) : nullptr;
  }

  // "context.Background.WithCancel.WithValue(auth.userKey, 42)"-style description.
  std::string DebugString() const { return node_->DebugString(); }
  // Same text; lets the formatter print contexts with %v.
  std::string String() const { return DebugString(); }

  const ContextNode& node() const { return *node_; }
  const std::shared_ptr<const ContextNode>& shared_node() const { return node_; }

 private:
  std::shared_ptr<const ContextNode> node_;
};

// Idempotent; callable from any thread.
using CancelFunc = std::function<void()>;

// A child that is done when the parent is or when cancel is called. Always call cancel once the
// work is over: until then the parent keeps the child alive.
std::pair<Context, CancelFunc> WithCancel(const Context& parent);
// Also done at d (Err: DeadlineExceeded). A parent deadline that comes sooner wins.
std::pair<Context, CancelFunc> WithDeadline(const Context& parent, absl::Time d);
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, absl::Duration timeout);

template <class T>
Context WithValue(const Context& parent, const ContextKey<T>& key, T value) {
  return context_internal::NewValueContext(
      parent, &key, key.name(), std::make_shared<const T>(std::move(value)),
      &context_internal::PrintValue<T>);
}

// Keeps the parent's values but is never done and has no deadline.
Context WithoutCancel(const Context& parent);

// Runs f on a new task once ctx is done (at once if it already is). The returned stop()
// deregisters f; it returns true if that prevented f from running, false if f has already been
// started or stop was already called.
std::function<bool()> AfterFunc(const Context& ctx, std::function<void()> f);

// Sleeps for d unless ctx is done first; returns ctx.Err() in that case and no error otherwise.
// d <= 0 returns at once (ctx.Err() if ctx is already done).
Error Sleep(const Context& ctx, absl::Duration d);
// Same on a given clock (FakeClock in tests).
class Clock;
Error Sleep(const Context& ctx, absl::Duration d, Clock& clock);

}  // namespace hov
