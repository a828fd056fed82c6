// The node behind a Context handle, for code that defines its own kinds of context (detached
// contexts, task-bound contexts). Ordinary code uses context.h only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "absl/functional/any_invocable.h"
#include "absl/time/time.h"
#include "base/errors/errors.h"
#include "base/sync/event.h"

namespace hov {

class Context;

// A value stored by WithValue: shared, immutable, printable for DebugString.
struct ContextValue {
  std::shared_ptr<const void> value;
  std::string (*print)(const void* value) = nullptr;  // "%#v" of the value
};

class ContextNode {
 public:
  virtual ~ContextNode() = default;

  virtual const Event& Done() const = 0;
  virtual Error Err() const = 0;
  virtual std::optional<absl::Time> Deadline() const = 0;
  // The value for the key object at `key`, or null.
  virtual const ContextValue* Value(const void* key) const = 0;
  virtual std::string DebugString() const = 0;
};

// Optional capability of a node: it takes over registration of everything that must happen when
// it is done (children's cancellation, AfterFunc). Children made with WithCancel and friends,
// and AfterFunc, register through it instead of on Done() directly.
class AfterFuncRegistrar {
 public:
  virtual ~AfterFuncRegistrar() = default;
  // Arranges for fn to be called once this context is done (at once, on this thread, if it is
  // already). fn must be quick and must not block; it runs on the canceling thread. The
  // returned stop() deregisters fn and returns true if that prevented it from running.
  virtual std::function<bool()> RegisterAfterFunc(absl::AnyInvocable<void()> fn) const = 0;
};

// Registers fn to run (on the canceling thread) when ctx is done, through its
// AfterFuncRegistrar when it has one, else on Done(). Returns stop() as above. Contexts that can
// never be done register nothing. Building block for new node kinds.
std::function<bool()> RegisterOnDone(const Context& ctx, absl::AnyInvocable<void()> fn);

// "%#v"-style text of a value, or of a key name (keys print their name).
namespace context_internal {

Context NewValueContext(const Context& parent, const void* key, std::string_view key_name,
                        std::shared_ptr<const void> value,
                        std::string (*print)(const void*));

template <class T>
std::string PrintValue(const void* v);

}  // namespace context_internal
}  // namespace hov

#include "base/context/value_print.h"
