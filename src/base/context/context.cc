#include "base/context/context.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "base/strfmt/strfmt.h"
#include "base/sync/select.h"
#include "base/task/task.h"
#include "base/time/time.h"

namespace hov {
namespace {

class BackgroundNode final : public ContextNode {
 public:
  const Event& Done() const override { return Event::Never(); }
  Error Err() const override { return Error(); }
  std::optional<absl::Time> Deadline() const override { return std::nullopt; }
  const ContextValue* Value(const void*) const override { return nullptr; }
  std::string DebugString() const override { return "context.Background"; }
};

const std::shared_ptr<const ContextNode>& BackgroundShared() {
  static const auto* node =
      new std::shared_ptr<const ContextNode>(std::make_shared<BackgroundNode>());
  return *node;
}

// WithCancel, and WithDeadline when it has a deadline of its own.
class CancelNode final : public ContextNode, public std::enable_shared_from_this<CancelNode> {
 public:
  CancelNode(Context parent, std::optional<absl::Time> deadline)
      : parent_(std::move(parent)), deadline_(deadline) {}

  const Event& Done() const override { return done_; }
  Error Err() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return err_;
  }
  std::optional<absl::Time> Deadline() const override {
    return deadline_.has_value() ? deadline_ : parent_.Deadline();
  }
  const ContextValue* Value(const void* key) const override {
    return parent_.node().Value(key);
  }
  std::string DebugString() const override {
    std::string s = parent_.DebugString();
    if (!deadline_.has_value()) return s + ".WithCancel";
    return s + Sprintf(".WithDeadline(%v [%v])", *deadline_, *deadline_ - absl::Now());
  }

  // Links this node to its parent: it is canceled when the parent is done.
  void Propagate() {
    auto self = shared_from_this();
    const ContextNode* parent = &parent_.node();
    std::function<bool()> stop =
        RegisterOnDone(parent_, [self, parent] { self->Cancel(parent->Err(), false); });
    std::lock_guard<std::mutex> lock(mu_);
    if (err_) return;  // already canceled through the parent; nothing to undo later
    stop_parent_ = std::move(stop);
  }

  // Arms the deadline timer (the deadline is in the future).
  void ArmDeadline(absl::Duration in) {
    auto self = shared_from_this();
    Timer t = RealClock().AfterFunc(in, [self] { self->Cancel(DeadlineExceeded, true); });
    std::lock_guard<std::mutex> lock(mu_);
    if (err_) {
      t.Stop();
      return;
    }
    timer_ = std::move(t);
  }

  // Marks the context done with err (first call wins), fires Done (which cancels the children),
  // and, for cancellations that did not come from the parent, leaves the parent's list.
  void Cancel(Error err, bool remove_from_parent) {
    std::function<bool()> stop_parent;
    Timer timer;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (err_) return;
      err_ = std::move(err);
      stop_parent = std::move(stop_parent_);
      timer = std::move(timer_);
    }
    done_.Fire();
    if (remove_from_parent && stop_parent) stop_parent();
    timer.Stop();
  }

 private:
  const Context parent_;
  const std::optional<absl::Time> deadline_;
  mutable Event done_;
  // A plain mutex like the rest of the runtime layer, so race detectors see the ordering.
  mutable std::mutex mu_;
  Error err_;                         // guarded by mu_
  std::function<bool()> stop_parent_;  // guarded by mu_
  Timer timer_;                       // guarded by mu_
};

class ValueNode final : public ContextNode {
 public:
  ValueNode(Context parent, const void* key, std::string_view key_name, ContextValue value)
      : parent_(std::move(parent)), key_(key), key_name_(key_name), value_(std::move(value)) {}

  const Event& Done() const override { return parent_.Done(); }
  Error Err() const override { return parent_.Err(); }
  std::optional<absl::Time> Deadline() const override { return parent_.Deadline(); }
  const ContextValue* Value(const void* key) const override {
    return key == key_ ? &value_ : parent_.node().Value(key);
  }
  std::string DebugString() const override {
    std::string s = parent_.DebugString();
    s += ".WithValue(";
    s += key_name_;
    s += ", ";
    s += value_.print(value_.value.get());
    s += ")";
    return s;
  }

 private:
  const Context parent_;
  const void* const key_;
  const std::string_view key_name_;
  const ContextValue value_;
};

class WithoutCancelNode final : public ContextNode {
 public:
  explicit WithoutCancelNode(Context parent) : parent_(std::move(parent)) {}

  const Event& Done() const override { return Event::Never(); }
  Error Err() const override { return Error(); }
  std::optional<absl::Time> Deadline() const override { return std::nullopt; }
  const ContextValue* Value(const void* key) const override {
    return parent_.node().Value(key);
  }
  std::string DebugString() const override { return parent_.DebugString() + ".WithoutCancel"; }

 private:
  const Context parent_;
};

std::pair<Context, CancelFunc> NewCancelContext(const Context& parent,
                                                std::optional<absl::Time> deadline) {
  auto node = std::make_shared<CancelNode>(parent, deadline);
  node->Propagate();
  if (deadline.has_value()) {
    absl::Duration in = *deadline - absl::Now();
    if (in <= absl::ZeroDuration()) {
      node->Cancel(DeadlineExceeded, true);
    } else {
      node->ArmDeadline(in);
    }
  }
  CancelFunc cancel = [node] { node->Cancel(Canceled, true); };
  return {Context(std::move(node)), std::move(cancel)};
}

}  // namespace

Context::Context() : node_(BackgroundShared()) {}

Context Context::Background() { return Context(); }

std::function<bool()> RegisterOnDone(const Context& ctx, absl::AnyInvocable<void()> fn) {
  if (const auto* reg = dynamic_cast<const AfterFuncRegistrar*>(&ctx.node())) {
    return reg->RegisterAfterFunc(std::move(fn));
  }
  const Event& done = ctx.Done();
  if (!done.CanFire()) return [] { return false; };
  Event::CallbackId id = done.OnFire(std::move(fn));
  if (id == 0) return [] { return false; };  // it was done: fn has run
  return [node = ctx.shared_node(), &done, id] { return done.RemoveCallback(id); };
}

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  return NewCancelContext(parent, std::nullopt);
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, absl::Time d) {
  if (std::optional<absl::Time> cur = parent.Deadline(); cur.has_value() && *cur < d) {
    // The parent's sooner deadline will cancel the child anyway.
    return NewCancelContext(parent, std::nullopt);
  }
  return NewCancelContext(parent, d);
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, absl::Duration timeout) {
  return WithDeadline(parent, absl::Now() + timeout);
}

Context WithoutCancel(const Context& parent) {
  return Context(std::make_shared<WithoutCancelNode>(parent));
}

namespace context_internal {

Context NewValueContext(const Context& parent, const void* key, std::string_view key_name,
                        std::shared_ptr<const void> value, std::string (*print)(const void*)) {
  return Context(std::make_shared<ValueNode>(parent, key, key_name,
                                             ContextValue{std::move(value), print}));
}

}  // namespace context_internal

std::function<bool()> AfterFunc(const Context& ctx, std::function<void()> f) {
  struct State {
    std::atomic<bool> claimed{false};
    std::function<void()> f;
  };
  auto st = std::make_shared<State>();
  st->f = std::move(f);
  std::function<bool()> deregister = RegisterOnDone(ctx, [st] {
    if (!st->claimed.exchange(true)) task::Go("context.AfterFunc", std::move(st->f));
  });
  return [st, deregister = std::move(deregister)] {
    if (st->claimed.exchange(true)) return false;
    deregister();
    st->f = nullptr;
    return true;
  };
}

Error Sleep(const Context& ctx, absl::Duration d) { return Sleep(ctx, d, RealClock()); }

Error Sleep(const Context& ctx, absl::Duration d, Clock& clock) {
  if (d <= absl::ZeroDuration()) return ctx.Err();
  if (Error err = ctx.Err()) return err;
  Timer t = clock.NewTimer(d);
  Error err;
  Select({OnRecv(ctx.Done(), [&] { err = ctx.Err(); }), OnRecv(t.C())});
  if (err) t.Stop();
  return err;
}

}  // namespace hov
