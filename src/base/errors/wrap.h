// The error library's constructors: stack layers, wrapping with context, safe details and a
// decoder registry for the encoded wire form.
//
//   return errors::Wrapf(err, "open %s", errors::Safe(name));   // "open x: <cause>" + stack
//   return errors::WithStack(err);                                // same message, adds a stack
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/errors/error.h"
#include "base/strfmt/strfmt.h"

namespace hov::errors {

// Up to 32 return addresses captured when an error layer was made, plus the source location
// that made it. Symbolisation happens only when rendered.
class StackTrace {
 public:
  static constexpr int kMaxDepth = 32;
  struct Frame {
    std::string function;
    std::string file;
    int line = 0;
  };

  // Captures the caller's stack, skipping `skip` frames above the caller.
  static StackTrace Capture(std::source_location loc, int skip = 0);

  std::span<void* const> pcs() const { return {pcs_.data(), static_cast<size_t>(depth_)}; }
  const std::source_location& location() const { return loc_; }
  // Symbolised frames (function, file, line), innermost first.
  std::vector<Frame> Frames() const;
  bool empty() const { return depth_ == 0; }

 private:
  std::array<void*, kMaxDepth> pcs_{};
  int depth_ = 0;
  std::source_location loc_;
};

// A layer that adds a stack and nothing else; its message is the cause's.
Error WithStack(Error err, std::source_location loc = std::source_location::current());
// Same, with the stack starting `depth` frames further up (depth 1 = the caller's caller).
Error WithStackDepth(Error err, int depth,
                     std::source_location loc = std::source_location::current());

// Marks a format argument as safe to show in reports; prints like the value.
template <class T>
struct SafeValue {
  const T& value;
};
template <class T>
SafeValue<T> Safe(const T& v) {
  return SafeValue<T>{v};
}
template <class T>
void FormatValue(strfmt::State& s, const SafeValue<T>& v, char verb) {
  strfmt::MakeArg<T>(v.value).vtable->format(s, &v.value, static_cast<unsigned char>(verb));
}

namespace internal {
// Source location of a format call (captured implicitly next to the format).
template <class... A>
struct FormatAt {
  template <class S>
    requires std::convertible_to<const S&, std::string_view>
  consteval FormatAt(const S& s,  // NOLINT
                     std::source_location l = std::source_location::current())
      : format(s), loc(l) {}
  strfmt::Format<A...> format;
  std::source_location loc;
};
template <class... A>
using FormatLoc = FormatAt<std::type_identity_t<A>...>;

Error NewfImpl(std::string msg, std::vector<std::string> safe, std::span<const FmtArg> args,
               std::span<const int> wrapped, std::source_location loc);
Error WrapfImpl(Error cause, std::string prefix, std::vector<std::string> safe,
                std::source_location loc);
template <class T>
struct IsSafeValue : std::false_type {};
template <class T>
struct IsSafeValue<SafeValue<T>> : std::true_type {};
template <class... A>
std::vector<std::string> SafeDetails(const A&... a) {
  std::vector<std::string> out;
  auto one = [&out](const auto& v) {
    using V = std::remove_cvref_t<decltype(v)>;
    if constexpr (IsSafeValue<V>::value) out.push_back(Sprintf("%v", v.value));
  };
  (one(a), ...);
  return out;
}
}  // namespace internal

// A new error with a formatted message and a stack (%w arguments become causes as in Errorf).
template <class... A>
[[gnu::always_inline]] inline Error Newf(internal::FormatLoc<A...> f, const A&... a) {
  std::string msg;
  std::vector<int> wrapped;
  if constexpr (sizeof...(A) == 0) {
    strfmt::AppendV(msg, f.format.get(), {}, &wrapped);
    return internal::NewfImpl(std::move(msg), {}, {}, wrapped, f.loc);
  } else {
    const FmtArg list[] = {strfmt::MakeArg<A>(a)...};
    strfmt::AppendV(msg, f.format.get(), list, &wrapped);
    return internal::NewfImpl(std::move(msg), internal::SafeDetails(a...), list, wrapped, f.loc);
  }
}

// Wraps err with a formatted prefix and a stack: message "prefix: cause". A nil err stays nil.
template <class... A>
[[gnu::always_inline]] inline Error Wrapf(Error err, internal::FormatLoc<A...> f, const A&... a) {
  if (!err) return err;
  std::string prefix;
  if constexpr (sizeof...(A) == 0) {
    strfmt::AppendV(prefix, f.format.get(), {});
    return internal::WrapfImpl(std::move(err), std::move(prefix), {}, f.loc);
  } else {
    const FmtArg list[] = {strfmt::MakeArg<A>(a)...};
    strfmt::AppendV(prefix, f.format.get(), list);
    return internal::WrapfImpl(std::move(err), std::move(prefix), internal::SafeDetails(a...),
                               f.loc);
  }
}

// Safe details recorded on an error layer (by Newf/Wrapf), for reports and the encoded form.
class SafeDetailer {
 public:
  virtual ~SafeDetailer() = default;
  virtual std::span<const std::string> SafeDetails() const = 0;
};

// Decoders rebuild wrapper layers of the encoded wire form, keyed by the layer's type name.
struct EncodedLayer {
  std::string type_name;
  std::string message_prefix;
  std::vector<std::string> safe_details;
  std::string payload;  // serialized detail message, may be empty
};
// Returns the rebuilt layer around `cause`, or nil to decline (the layer then stays opaque).
using Decoder = std::function<Error(Error cause, const EncodedLayer& layer)>;
void RegisterDecoder(std::string type_name, Decoder fn);
// The decoder registered for a type name, or an empty function.
Decoder FindDecoder(std::string_view type_name);

}  // namespace hov::errors
