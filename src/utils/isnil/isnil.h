#pragma once

// The one test for "is there really something behind this handle": no value at
// all, a pointer to nothing, or a thin wrapper whose single inner component is
// itself empty (wrappers of wrappers are seen through).

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "base/traits/traits.h"

namespace hov::utils {

// Capability of single-member wrappers: answers whether the wrapped component
// is empty. A wrapper implements it as `return IsNil(inner_);`. Records with
// more than one member, or whose member is not the wrapped component, do not
// implement it and are never nil.
class NilWrapper {
 public:
  virtual ~NilWrapper() = default;
  virtual bool IsNilWrapper() const = 0;
};

template <class T>
bool IsNil(const T& v);

namespace isnil_internal {

using ::hov::traits::IsOptional;
using ::hov::traits::IsSmartPtr;

template <class T>
struct IsFunction : std::false_type {};
template <class S>
struct IsFunction<std::function<S>> : std::true_type {};

// A non-empty pointer: nil only when it points at a wrapper of nothing.
template <class T>
bool PointeeIsNil(const T* p) {
  if constexpr (std::is_base_of_v<NilWrapper, T>) {
    return static_cast<const NilWrapper*>(p)->IsNilWrapper();
  } else if constexpr (std::is_polymorphic_v<T>) {
    const auto* w = dynamic_cast<const NilWrapper*>(p);
    return w != nullptr && w->IsNilWrapper();
  } else {
    return false;
  }
}

// Types that know whether they are empty (a nil channel, say) offer IsNil().
template <class T>
concept HasIsNilMember = requires(const T& v) {
  { v.IsNil() } -> std::convertible_to<bool>;
};

}  // namespace isnil_internal

template <class T>
bool IsNil(const T& v) {
  using namespace isnil_internal;
  if constexpr (std::is_null_pointer_v<T>) {
    return true;
  } else if constexpr (std::is_pointer_v<T>) {
    if (v == nullptr) return true;
    if constexpr (std::is_function_v<std::remove_pointer_t<T>> ||
                  std::is_void_v<std::remove_cv_t<std::remove_pointer_t<T>>>) {
      return false;
    } else {
      return PointeeIsNil(v);
    }
  } else if constexpr (IsSmartPtr<T>::value) {
    return v == nullptr || PointeeIsNil(v.get());
  } else if constexpr (IsOptional<T>::value) {
    return !v.has_value() || IsNil(*v);
  } else if constexpr (IsFunction<T>::value) {
    return !v;
  } else if constexpr (std::is_same_v<T, std::any>) {
    return !v.has_value();
  } else if constexpr (HasIsNilMember<T>) {
    return v.IsNil();
  } else if constexpr (std::is_base_of_v<NilWrapper, T>) {
    return static_cast<const NilWrapper&>(v).IsNilWrapper();
  } else {
    return false;  // numbers, strings, lists, arrays and other records
  }
}

}  // namespace hov::utils
