// Result<T>: a value or an error (Go's (T, error) pair).
//
//   Result<int> ParsePort(std::string_view s);
//   HOV_ASSIGN_OR_RETURN(int port, ParsePort(text));
//   HOV_RETURN_IF_ERROR(Listen(port));
//
// Functions that only fail return Error; there is no Result<void>.
//
// Testing for success has one spelling per type: `r.ok()` for a Result and `if (err)` /
// `if (!err)` for an Error. Result has no conversion to bool on purpose: Error's means "is an
// error", so a Result converting to "is ok" would read the same test backwards.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "base/errors/error.h"

namespace hov {

namespace errors_internal {
// The error put in a Result built from a nil error, so the mistake never reads as success.
Error NilResultError();
[[noreturn]] void BadResultAccess(const Error& e);
}  // namespace errors_internal

template <class T>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<std::remove_cv_t<T>, Error>, "use Error, not Result<Error>");
  static_assert(!std::is_void_v<T>, "functions that only fail return Error");

 public:
  using value_type = T;

  Result(const T& v) : v_(std::in_place_index<0>, v) {}  // NOLINT
  Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}  // NOLINT
  template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, T> &&
             !std::is_same_v<std::remove_cvref_t<U>, Result> &&
             !std::is_same_v<std::remove_cvref_t<U>, Error> &&
             !std::is_same_v<std::remove_cvref_t<U>, ErrorRef> &&
             std::is_constructible_v<T, U &&>)
  Result(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}  // NOLINT
  Result(Error e)  // NOLINT
      : v_(std::in_place_index<1>, e ? std::move(e) : errors_internal::NilResultError()) {}
  Result(ErrorRef e) : Result(Error(e)) {}  // NOLINT
  template <class... Args>
  explicit Result(std::in_place_t, Args&&... args)
      : v_(std::in_place_index<0>, std::forward<Args>(args)...) {}

  bool ok() const noexcept { return v_.index() == 0; }

  // The error; nil when ok().
  Error error() const& { return ok() ? Error() : std::get<1>(v_); }
  Error error() && { return ok() ? Error() : std::move(std::get<1>(v_)); }

  // The value; calling these on an error is a bug and panics with the error's message.
  const T& value() const& {
    Check();
    return std::get<0>(v_);
  }
  T& value() & {
    Check();
    return std::get<0>(v_);
  }
  T&& value() && {
    Check();
    return std::move(std::get<0>(v_));
  }
  template <class U>
  T value_or(U&& fallback) const& {
    return ok() ? std::get<0>(v_) : static_cast<T>(std::forward<U>(fallback));
  }

  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

 private:
  void Check() const {
    if (!ok()) errors_internal::BadResultAccess(std::get<1>(v_));
  }
  std::variant<T, Error> v_;
};

namespace errors_internal {
inline const Error& ToError(const Error& e) { return e; }
inline Error ToError(ErrorRef e) { return e; }
template <class T>
Error ToError(const Result<T>& r) {
  return r.error();
}
}  // namespace errors_internal

}  // namespace hov

#define HOV_ERRORS_CONCAT_INNER_(a, b) a##b
#define HOV_ERRORS_CONCAT_(a, b) HOV_ERRORS_CONCAT_INNER_(a, b)

// Returns the error of `expr` (an Error or a Result) from the enclosing function when set.
#define HOV_RETURN_IF_ERROR(expr)                                                \
  do {                                                                           \
    if (::hov::Error hov_return_if_error_ = ::hov::errors_internal::ToError(expr); \
        hov_return_if_error_) {                                                  \
      return hov_return_if_error_;                                               \
    }                                                                            \
  } while (0)

// Evaluates `expr` (a Result); on error returns it, else assigns or declares `lhs` with the value.
#define HOV_ASSIGN_OR_RETURN(lhs, expr) \
  HOV_ASSIGN_OR_RETURN_IMPL_(HOV_ERRORS_CONCAT_(hov_result_, __LINE__), lhs, expr)
#define HOV_ASSIGN_OR_RETURN_IMPL_(tmp, lhs, expr) \
  auto tmp = (expr);                               \
  if (!tmp.ok()) return std::move(tmp).error();    \
  lhs = std::move(tmp).value()
