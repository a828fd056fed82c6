// Errors as values: construction, wrapping, inspection and formatting.
//
//   if (Error err = Load(path)) return Errorf("load %s: %w", path, err);
//   if (Is(err, ErrNotExist)) ...
//   if (const PathError* pe = As<PathError>(err)) ...
//
// Every inspection walks the same order: a node, then its causes in order, depth first.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "absl/functional/function_ref.h"
#include "base/errors/capabilities.h"
#include "base/errors/codes.h"
#include "base/errors/error.h"
#include "base/errors/os_errors.h"
#include "base/errors/result.h"
#include "base/errors/sentinels.h"
#include "base/strfmt/strfmt.h"

namespace hov {

// Receives one layer's detail for the verbose form (%+v).
class LayerPrinter {
 public:
  virtual ~LayerPrinter() = default;
  // Appends text to this layer's detail; "\n" starts a new detail line.
  virtual void Print(std::string_view text) = 0;
  // True when the printer collects details (always, in Verbose).
  virtual bool Detail() const = 0;
  template <class... A>
  void Printf(strfmt::Format<A...> f, const A&... a) {
    Print(Sprintf<A...>(f, a...));
  }
};

// errors.New: a fresh error with this text (distinct from every other, even with equal text).
Error New(std::string_view text);

namespace errors_internal {
Error MakeErrorf(std::string message, std::span<const FmtArg> args, std::span<const int> wrapped);
}  // namespace errors_internal

// fmt.Errorf: the formatted text; each %w argument becomes a cause (one %w: a single-cause
// wrapper; several: a multi-cause node; none: a plain error). Nil %w arguments add no cause.
template <class... A>
Error Errorf(strfmt::Format<A...> f, const A&... a) {
  std::string msg;
  std::vector<int> wrapped;
  if constexpr (sizeof...(A) == 0) {
    strfmt::AppendV(msg, f.get(), {}, &wrapped);
    return errors_internal::MakeErrorf(std::move(msg), {}, wrapped);
  } else {
    const FmtArg list[] = {strfmt::MakeArg<A>(a)...};
    strfmt::AppendV(msg, f.get(), list, &wrapped);
    return errors_internal::MakeErrorf(std::move(msg), list, wrapped);
  }
}

// errors.Join: nil errors are dropped; all nil gives nil; the text is the messages joined by
// "\n".
Error Join(std::span<const Error> errs);
inline Error Join(std::initializer_list<Error> errs) {
  return Join(std::span<const Error>(errs.begin(), errs.size()));
}

// Pre-order depth-first walk over err and all its causes. `visit` returns false to stop.
void Walk(const Error& err, absl::FunctionRef<bool(const Error&)> visit);

// errors.Is: some node of the walk is the target (identity) or says so through its Is.
// Is(nil, nil) is true; Is(err, nil) is true only for a nil err.
bool Is(const Error& err, const Error& target);

// errors.As: the first node of the walk that is a T (a node type or a capability).
template <class T>
const T* As(const Error& err) {
  const T* found = nullptr;
  Walk(err, [&](const Error& e) {
    found = dynamic_cast<const T*>(e.node());
    return found == nullptr;
  });
  return found;
}

// The first cause of err, nil when it has none.
Error Unwrap(const Error& err);

// The verbose form (%+v): the message, then every layer with its detail and stack, then the
// layers' types.
std::string Verbose(const Error& err);

// %v %s: the message; %q: quoted message; %+v: Verbose; %x %X: hex of the message; nil: <nil>.
void FormatValue(strfmt::State& s, const Error& err, char verb);
void FormatValue(strfmt::State& s, const ErrorRef& err, char verb);

}  // namespace hov

#include "base/errors/wrap.h"  // IWYU pragma: export
