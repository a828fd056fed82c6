// How the formatter classifies argument types.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "absl/strings/string_view.h"
#include "absl/time/time.h"
#include "base/strfmt/state.h"
#include "base/strfmt/type_name.h"

namespace hov::strfmt {

// A byte sequence that is not text: %s writes it raw, %q quotes it, %x hex-encodes it and %v
// lists the byte values ("[104 105]"), as Go does for []byte. std::vector<uint8_t> and
// std::span<const uint8_t> arguments behave the same way.
struct Bytes {
  constexpr Bytes() = default;
  constexpr explicit Bytes(std::string_view d) : data(d) {}
  Bytes(std::span<const uint8_t> d)  // NOLINT
      : data(reinterpret_cast<const char*>(d.data()), d.size()) {}
  Bytes(const std::vector<uint8_t>& d)  // NOLINT
      : data(reinterpret_cast<const char*>(d.data()), d.size()) {}
  std::string_view data;
  bool is_nil = false;  // Go's nil slice: %#v prints "[]byte(nil)"
};

namespace internal {

template <class T>
concept ErrorType = requires { typename T::hov_error_tag; };

template <class T>
concept CharArray = std::is_array_v<T> &&
                    std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>;

template <class T>
concept StringType = std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
                     std::is_same_v<T, absl::string_view> || std::is_same_v<T, const char*> ||
                     std::is_same_v<T, char*> || CharArray<T>;

template <class T>
concept ByteRange = std::is_same_v<T, Bytes> ||
                    (RangeLike<T> && !StringType<T> &&
                     std::is_same_v<std::remove_cv_t<typename T::value_type>, uint8_t> &&
                     requires(const T& r) { r.data(); r.size(); });

// A JSON document value (nlohmann's basic_json and its ordered form). It is also a range whose
// scalar elements are themselves, so it must never be formatted as a range: it prints as its
// compact JSON text, invalid UTF-8 replaced rather than refused.
template <class T>
concept JsonValue = requires(const T& v) {
  typename T::error_handler_t;
  v.is_structured();
  { v.dump(-1, ' ', false, T::error_handler_t::replace) } -> std::convertible_to<std::string>;
};

template <class T>
concept PointerType = (std::is_pointer_v<T> && !StringType<T>) || IsSmartPtr<T>::value;

// Go-style integer types: every integral type but bool. char counts as a byte value.
template <class T>
concept IntegerType = std::is_integral_v<T> && !std::is_same_v<T, bool>;

}  // namespace internal

template <class T>
constexpr ArgKind KindOf() {
  using U = std::remove_cvref_t<T>;
  if constexpr (internal::ErrorType<U>) return ArgKind::kError;
  else if constexpr (std::is_same_v<U, bool>) return ArgKind::kBool;
  else if constexpr (std::is_same_v<U, absl::Duration>) return ArgKind::kOther;
  else if constexpr (std::is_enum_v<U>) return ArgKind::kOther;
  else if constexpr (internal::IntegerType<U> && std::is_signed_v<U>) return ArgKind::kInt;
  else if constexpr (internal::IntegerType<U>) return ArgKind::kUint;
  else if constexpr (std::is_floating_point_v<U>) return ArgKind::kFloat;
  else if constexpr (internal::StringType<U>) return ArgKind::kString;
  else if constexpr (internal::ByteRange<U>) return ArgKind::kBytes;
  else if constexpr (internal::PointerType<U>) return ArgKind::kPointer;
  else return ArgKind::kOther;
}

}  // namespace hov::strfmt
