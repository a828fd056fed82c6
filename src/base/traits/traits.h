// Type traits shared by the code that walks values generically (the formatter, the JSON
// codec, schema generation, the nil test): which standard wrappers hold at most one value,
// which types are lists and which are maps from text.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace hov::traits {

// std::shared_ptr and std::unique_ptr (with any deleter).
template <class T>
struct IsSmartPtr : std::false_type {};
template <class T>
struct IsSmartPtr<std::shared_ptr<T>> : std::true_type {};
template <class T, class D>
struct IsSmartPtr<std::unique_ptr<T, D>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Optional values and smart pointers: one indirection that may hold nothing.
template <class T>
concept Indirect = IsOptional<T>::value || IsSmartPtr<T>::value;

// The type behind one indirection (optional<T>, smart pointers); T itself otherwise.
template <class T>
struct Deref {
  using type = T;
};
template <Indirect T>
struct Deref<T> {
  using type = std::remove_cvref_t<decltype(*std::declval<T&>())>;
};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {
  using Elem = T;
};

// Maps keyed by std::string (std::map, absl::flat_hash_map, ...).
template <class T>
struct IsStringMap : std::false_type {};
template <class T>
  requires requires {
    typename T::key_type;
    typename T::mapped_type;
  } && std::is_same_v<typename T::key_type, std::string>
struct IsStringMap<T> : std::true_type {
  using Value = typename T::mapped_type;
};

}  // namespace hov::traits
