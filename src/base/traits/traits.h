// Type traits shared by the code that walks values generically (the formatter, the JSON
// marshaller, the nil test): which standard wrappers hold at most one value.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>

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

}  // namespace hov::traits
