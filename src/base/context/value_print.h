// How context values print in DebugString: the formatter's "%#v" for values it knows how to
// print, the type's name for anything else (a context may carry any type, printable or not).
#pragma once

#include <string>
#include <type_traits>

#include "absl/time/time.h"
#include "base/strfmt/strfmt.h"

namespace hov::context_internal {

template <class T>
concept PrintableValue = std::is_arithmetic_v<T> || std::is_enum_v<T> ||
                         strfmt::internal::StringType<T> || strfmt::internal::HasMethods<T> ||
                         std::is_same_v<T, absl::Duration> || std::is_same_v<T, absl::Time>;

template <class T>
std::string PrintValue(const void* v) {
  if constexpr (PrintableValue<T>) {
    return Sprintf("%#v", *static_cast<const T*>(v));
  } else {
    return strfmt::TypeName<T>();
  }
}

}  // namespace hov::context_internal
