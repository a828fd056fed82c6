// Type names for %T and for bad-verb markers.
//
// Builtins use the short names other tools and texts expect ("int", "int64", "float64",
// "string", "bool", "[]T", "map[K]V", "*T"). Class types print as "pkg.Type": the innermost
// enclosing namespace (below `hov`) and the unqualified class name, template arguments dropped.
// HOV_TYPE_NAME(T, "name") overrides the name of one type.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include "absl/strings/string_view.h"
#include "absl/time/time.h"
#include "base/traits/traits.h"

namespace hov::strfmt {

// "pkg.Type" for a demangled C++ name ("hov::telemetry::Client<int>" -> "telemetry.Client").
std::string ShortTypeName(std::string_view demangled);
// Demangles a typeid name and shortens it as above.
std::string TypeNameOf(const std::type_info& ti);

// Specialise (or use HOV_TYPE_NAME) to give a type a fixed name.
template <class T, class = void>
struct TypeNameOverride {};

namespace internal {
template <class T>
concept HasOverride = requires { TypeNameOverride<T>::kName; };
using ::hov::traits::IsOptional;
using ::hov::traits::IsSmartPtr;
template <class T>
concept MapLike = requires(const T& m) {
  typename T::key_type;
  typename T::mapped_type;
  m.begin()->first;
  m.begin()->second;
};
template <class T>
concept RangeLike = !MapLike<T> && requires(const T& r) {
  r.begin();
  r.end();
  typename T::value_type;
};
}  // namespace internal

template <class T>
std::string TypeName();

namespace internal {
template <class T>
std::string StaticTypeName() {
  using U = std::remove_cv_t<T>;
  if constexpr (HasOverride<U>) {
    return std::string(TypeNameOverride<U>::kName);
  } else if constexpr (std::is_same_v<U, bool>) {
    return "bool";
  } else if constexpr (std::is_same_v<U, char> || std::is_same_v<U, unsigned char> ||
                       std::is_same_v<U, uint8_t>) {
    return "uint8";
  } else if constexpr (std::is_same_v<U, char32_t>) {
    return "int32";
  } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
    if constexpr (sizeof(U) == 1) return "int8";
    else if constexpr (sizeof(U) == 2) return "int16";
    else if constexpr (sizeof(U) == 4) return "int";
    else return "int64";
  } else if constexpr (std::is_integral_v<U>) {
    if constexpr (sizeof(U) == 2) return "uint16";
    else if constexpr (sizeof(U) == 4) return "uint32";
    else return "uint64";
  } else if constexpr (std::is_same_v<U, float>) {
    return "float32";
  } else if constexpr (std::is_floating_point_v<U>) {
    return "float64";
  } else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, std::string_view> ||
                       std::is_same_v<U, absl::string_view> || std::is_same_v<U, const char*> ||
                       std::is_same_v<U, char*>) {
    return "string";
  } else if constexpr (std::is_array_v<U>) {
    if constexpr (std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char>) {
      return "string";
    } else {
      return "[" + std::to_string(std::extent_v<U>) + "]" +
             TypeName<std::remove_extent_t<U>>();
    }
  } else if constexpr (std::is_same_v<U, absl::Duration>) {
    return "time.Duration";
  } else if constexpr (std::is_same_v<U, absl::Time>) {
    return "time.Time";
  } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
    return "<nil>";
  } else if constexpr (std::is_pointer_v<U>) {
    return "*" + TypeName<std::remove_pointer_t<U>>();
  } else if constexpr (IsSmartPtr<U>::value) {
    return "*" + TypeName<typename U::element_type>();
  } else if constexpr (IsOptional<U>::value) {
    return "*" + TypeName<typename U::value_type>();
  } else if constexpr (MapLike<U>) {
    return "map[" + TypeName<typename U::key_type>() + "]" +
           TypeName<typename U::mapped_type>();
  } else if constexpr (RangeLike<U>) {
    return "[]" + TypeName<typename U::value_type>();
  } else {
    return TypeNameOf(typeid(U));
  }
}
}  // namespace internal

template <class T>
std::string TypeName() {
  return internal::StaticTypeName<T>();
}

}  // namespace hov::strfmt

// Fixes the %T name of a type. Use at global namespace scope.
#define HOV_TYPE_NAME(T, name)                          \
  template <>                                           \
  struct hov::strfmt::TypeNameOverride<T, void> {       \
    static constexpr std::string_view kName = name;     \
  }
