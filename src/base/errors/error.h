// The error value: an immutable, reference-counted node behind an 8-byte nullable handle.
//
// An empty `Error` means "no error"; test it as `if (err)` (an error) or `if (!err)` (none).
// Nodes never change after construction, so handles are
// shared freely across threads. Equality is identity: two handles are equal when they hold the
// same node, which is how sentinel errors are recognised (see Is in errors.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace hov {

class Error;
class LayerPrinter;
namespace errors {
class StackTrace;
}  // namespace errors

// Base of every error node. Subclasses are built with MakeError<T>(...) (heap, count 1) or,
// for sentinels, as constinit immortal objects (HOV_SENTINEL_ERROR).
class ErrorNode {
 public:
  virtual ~ErrorNode() = default;
  ErrorNode(const ErrorNode&) = delete;
  ErrorNode& operator=(const ErrorNode&) = delete;

  // The error text (Go's Error()).
  virtual std::string Message() const = 0;
  // The wrapped errors: none, one, or many (Go's Unwrap() error / Unwrap() []error).
  virtual std::span<const Error> Causes() const;
  // Custom equivalence with a target (Go's Is method); the default matches nothing beyond
  // identity, which Is() checks itself.
  virtual bool Is(const ErrorNode& target) const;
  // This layer's part of the verbose (%+v) form. The default prints nothing for wrappers (their
  // causes print themselves) and the message for leaves.
  virtual void FormatLayer(LayerPrinter& p) const;
  // The stack captured when this layer was made, or nullptr.
  virtual const errors::StackTrace* Stack() const;

  bool immortal() const { return refs_.load(std::memory_order_relaxed) == kImmortal; }

  // Selects the constructor of constinit sentinel nodes (never counted, never freed).
  struct ImmortalTag {};

 protected:
  ErrorNode() noexcept : refs_(1) {}
  constexpr explicit ErrorNode(ImmortalTag) noexcept : refs_(kImmortal) {}

 private:
  friend class Error;
  static constexpr int32_t kImmortal = INT32_MIN / 2;
  void Ref() const noexcept {
    if (refs_.load(std::memory_order_relaxed) != kImmortal) {
      refs_.fetch_add(1, std::memory_order_relaxed);
    }
  }
  void Unref() const noexcept {
    if (refs_.load(std::memory_order_relaxed) == kImmortal) return;
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  mutable std::atomic<int32_t> refs_;
};

// A nullable handle to an error node. Converts to true when it holds an error.
class [[nodiscard]] Error {
 public:
  using hov_error_tag = void;  // marks error types for the formatter

  constexpr Error() noexcept = default;
  constexpr Error(std::nullptr_t) noexcept {}  // NOLINT: `return nullptr;` means no error
  Error(const Error& o) noexcept : node_(o.node_) {
    if (node_) node_->Ref();
  }
  Error(Error&& o) noexcept : node_(std::exchange(o.node_, nullptr)) {}
  Error& operator=(const Error& o) noexcept {
    if (o.node_) o.node_->Ref();
    if (node_) node_->Unref();
    node_ = o.node_;
    return *this;
  }
  Error& operator=(Error&& o) noexcept {
    if (this != &o) {
      if (node_) node_->Unref();
      node_ = std::exchange(o.node_, nullptr);
    }
    return *this;
  }
  ~Error() {
    if (node_) node_->Unref();
  }

  // Takes over a node whose count already accounts for this handle (fresh from `new`).
  static Error Adopt(const ErrorNode* n) noexcept {
    Error e;
    e.node_ = n;
    return e;
  }
  // Adds a reference to a node held elsewhere.
  static Error Retain(const ErrorNode* n) noexcept {
    if (n) n->Ref();
    return Adopt(n);
  }

  // True when this holds an error.
  explicit operator bool() const noexcept { return node_ != nullptr; }
  const ErrorNode* node() const noexcept { return node_; }
  // The message; empty for no error.
  std::string Message() const { return node_ ? node_->Message() : std::string(); }

  friend bool operator==(const Error& a, const Error& b) noexcept { return a.node_ == b.node_; }
  friend bool operator==(const Error& a, std::nullptr_t) noexcept { return a.node_ == nullptr; }

 private:
  const ErrorNode* node_ = nullptr;
};

// A constant reference to an immortal (sentinel) node; converts to Error without counting.
class ErrorRef {
 public:
  using hov_error_tag = void;
  constexpr explicit ErrorRef(const ErrorNode* n) noexcept : node_(n) {}
  operator Error() const noexcept { return Error::Retain(node_); }  // NOLINT
  const ErrorNode* node() const noexcept { return node_; }
  std::string Message() const { return node_->Message(); }
  friend bool operator==(const ErrorRef& a, const Error& b) noexcept {
    return a.node_ == b.node();
  }
  friend bool operator==(const ErrorRef& a, const ErrorRef& b) noexcept {
    return a.node_ == b.node_;
  }

 private:
  const ErrorNode* node_;
};

// Allocates a node of type T (count 1) and returns its handle.
template <class T, class... Args>
Error MakeError(Args&&... args) {
  return Error::Adopt(new T(std::forward<Args>(args)...));
}

// A plain text error (errors.New). Also the type of the standard sentinels.
class SentinelError : public ErrorNode {
 public:
  // Immortal form for constinit sentinels.
  constexpr explicit SentinelError(ImmortalTag t, const char* text) noexcept
      : ErrorNode(t), text_(text) {}
  std::string Message() const override { return std::string(text_); }

 private:
  const char* text_;
};

namespace errors {
// Holds a constinit node and never destroys it: sentinels outlive every static destructor and
// every thread that still compares against them.
template <class T>
union Immortal {
  template <class... Args>
  constexpr explicit Immortal(Args... args) : node(ErrorNode::ImmortalTag{}, args...) {}
  ~Immortal() {}
  T node;
};
}  // namespace errors

}  // namespace hov

// Defines a sentinel error `name` with a fixed text, usable before any static initialiser runs
// and compared by identity. At namespace scope in a header:
//   HOV_SENTINEL_ERROR(ErrHeldElsewhere, "presence: held by another process");
#define HOV_SENTINEL_ERROR(name, text)                                                \
  inline constinit const ::hov::errors::Immortal<::hov::SentinelError> name##Node_{text}; \
  inline constexpr ::hov::ErrorRef name { &name##Node_.node }

// Same with a node type of your own, constructible as T(ImmortalTag, args...).
#define HOV_SENTINEL_ERROR_OF(type, name, ...)                                        \
  inline constinit const ::hov::errors::Immortal<type> name##Node_{__VA_ARGS__};      \
  inline constexpr ::hov::ErrorRef name { &name##Node_.node }
