// The values a text template works on, and the calling convention of the functions a template
// can call by name.
//
// A template function receives its arguments as a span of Values and returns a Value or an
// error; an error stops the rendering with that error. Functions check their own arguments:
// MakeFunc wraps a plain C++ function so that the count and the type of every argument are
// checked before it runs, with errors that name the function:
//
//   FuncMap funcs;
//   funcs["add"] = MakeFunc("add", [](int64_t a, int64_t b) { return a + b; });
//   funcs["add"](args)  // args {1, "x"}: "add: argument 2: expected int, got string"
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "base/errors/errors.h"

namespace hov::texttemplate {

class Value;
using List = std::vector<Value>;
using Map = std::map<std::string, Value, std::less<>>;

// An object the template only passes around and hands to functions (a trajectory, say).
// Identity is the pointer; the type is checked when a function takes it back.
struct Object {
  std::shared_ptr<const void> ptr;
  const std::type_info* type = nullptr;
  std::string type_name;  // for messages
};

// A dynamically typed template value: null, bool, int, float, string, list, map or object.
class Value {
 public:
  enum class Kind { kNull, kBool, kInt, kFloat, kString, kList, kMap, kObject };

  Value() = default;  // null
  Value(std::nullptr_t) {}  // NOLINT
  Value(bool b) : v_(b) {}  // NOLINT
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
  Value(I i) : v_(static_cast<int64_t>(i)) {}  // NOLINT
  Value(double d) : v_(d) {}  // NOLINT
  Value(std::string s) : v_(std::move(s)) {}  // NOLINT
  Value(std::string_view s) : v_(std::string(s)) {}  // NOLINT
  Value(const char* s) : v_(std::string(s)) {}  // NOLINT
  Value(List l) : v_(std::make_shared<const List>(std::move(l))) {}  // NOLINT
  Value(Map m) : v_(std::make_shared<const Map>(std::move(m))) {}  // NOLINT

  // Wraps a shared object. Functions take it back as exactly std::shared_ptr<const T>, so wrap
  // an implementation under the interface type the functions name. `type_name` names the type
  // in error messages (default: the C++ type name).
  template <class T>
  static Value FromObject(std::shared_ptr<const T> obj, std::string type_name = "") {
    Value v;
    if (type_name.empty()) type_name = CppTypeName(typeid(T));
    v.v_ = Object{std::move(obj), &typeid(T), std::move(type_name)};
    return v;
  }
  // The readable (demangled) name of a C++ type.
  static std::string CppTypeName(const std::type_info& t);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }

  // The value when it has that kind; null (or a default) otherwise.
  const bool* AsBool() const { return std::get_if<bool>(&v_); }
  const int64_t* AsInt() const { return std::get_if<int64_t>(&v_); }
  const double* AsFloat() const { return std::get_if<double>(&v_); }
  const std::string* AsString() const { return std::get_if<std::string>(&v_); }
  const List* AsList() const;
  const Map* AsMap() const;
  // The object when it holds exactly a T.
  template <class T>
  std::shared_ptr<const T> AsObject() const {
    const Object* o = std::get_if<Object>(&v_);
    if (o == nullptr || o->type == nullptr || *o->type != typeid(T)) return nullptr;
    return std::static_pointer_cast<const T>(o->ptr);
  }

  // The name of the value's type in messages: "null", "bool", "int", "float", "string",
  // "list", "map", or the object's type name.
  std::string TypeName() const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, bool, int64_t, double, std::string, std::shared_ptr<const List>,
               std::shared_ptr<const Map>, Object>
      v_;
};

// The name of a kind in messages.
std::string_view KindName(Value::Kind k);

using Func = std::function<Result<Value>(std::span<const Value>)>;
using FuncMap = std::map<std::string, Func, std::less<>>;

// "wrong number of args for <name>: want <want> got <got>" unless args has exactly `want`.
Error CheckArgCount(std::string_view name, std::span<const Value> args, size_t want);
// "<name>: argument <i+1>: expected <want>, got <type of the argument>".
Error ArgTypeError(std::string_view name, size_t i, std::string_view want, const Value& got);

// How MakeFunc reads one parameter type from a Value. Supported: Value, bool, int64_t (also
// int and other integers, range-checked), double (ints are widened), std::string,
// std::string_view, std::vector<std::string> (a list of strings), and std::shared_ptr<const T>
// for objects (a null value gives a null pointer).
template <class T>
struct ArgReader;

template <>
struct ArgReader<Value> {
  static Result<Value> Read(std::string_view, size_t, const Value& v) { return v; }
};
template <>
struct ArgReader<bool> {
  static Result<bool> Read(std::string_view name, size_t i, const Value& v) {
    if (const bool* b = v.AsBool()) return *b;
    return ArgTypeError(name, i, "bool", v);
  }
};
template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
struct ArgReader<I> {
  static Result<I> Read(std::string_view name, size_t i, const Value& v) {
    const int64_t* n = v.AsInt();
    if (n == nullptr) return ArgTypeError(name, i, "int", v);
    if (!std::in_range<I>(*n)) return ArgTypeError(name, i, "int in range", v);
    return static_cast<I>(*n);
  }
};
template <>
struct ArgReader<double> {
  static Result<double> Read(std::string_view name, size_t i, const Value& v) {
    if (const double* d = v.AsFloat()) return *d;
    if (const int64_t* n = v.AsInt()) return static_cast<double>(*n);
    return ArgTypeError(name, i, "float", v);
  }
};
template <>
struct ArgReader<std::string> {
  static Result<std::string> Read(std::string_view name, size_t i, const Value& v) {
    if (const std::string* s = v.AsString()) return *s;
    return ArgTypeError(name, i, "string", v);
  }
};
template <>
struct ArgReader<std::string_view> {
  // The view points into the argument, which outlives the call.
  static Result<std::string_view> Read(std::string_view name, size_t i, const Value& v) {
    if (const std::string* s = v.AsString()) return std::string_view(*s);
    return ArgTypeError(name, i, "string", v);
  }
};
template <>
struct ArgReader<std::vector<std::string>> {
  static Result<std::vector<std::string>> Read(std::string_view name, size_t i, const Value& v);
};
template <class T>
struct ArgReader<std::shared_ptr<const T>> {
  static Result<std::shared_ptr<const T>> Read(std::string_view name, size_t i, const Value& v) {
    if (v.is_null()) return std::shared_ptr<const T>();
    if (auto p = v.AsObject<T>()) return p;
    return ArgTypeError(name, i, Value::CppTypeName(typeid(T)), v);
  }
};

namespace internal {

template <class F>
struct Signature : Signature<decltype(&F::operator())> {};
template <class R, class... A>
struct Signature<R (*)(A...)> {
  using Args = std::tuple<std::remove_cvref_t<A>...>;
};
template <class R, class... A>
struct Signature<R(A...)> : Signature<R (*)(A...)> {};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...) const> : Signature<R (*)(A...)> {};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...)> : Signature<R (*)(A...)> {};

template <class R>
Result<Value> ToResult(R&& r) {
  if constexpr (std::is_same_v<std::remove_cvref_t<R>, Result<Value>>) {
    return std::forward<R>(r);
  } else if constexpr (requires { r.ok(); r.error(); }) {  // Result<T>
    if (!r.ok()) return r.error();
    return Value(*std::forward<R>(r));
  } else {
    return Value(std::forward<R>(r));
  }
}

template <class F, class... A, size_t... I>
Result<Value> Call([[maybe_unused]] std::string_view name, const F& f,
                   [[maybe_unused]] std::span<const Value> args, std::index_sequence<I...>) {
  std::tuple<Result<A>...> read{ArgReader<A>::Read(name, I, args[I])...};
  Error err;
  ((err = err ? err : std::get<I>(read).error()), ...);
  if (err) return err;
  return ToResult(f(*std::move(std::get<I>(read))...));
}

template <class F, class Tuple>
struct Caller;
template <class F, class... A>
struct Caller<F, std::tuple<A...>> {
  static Result<Value> Run(std::string_view name, const F& f, std::span<const Value> args) {
    if (Error err = CheckArgCount(name, args, sizeof...(A))) return err;
    return Call<F, A...>(name, f, args, std::index_sequence_for<A...>{});
  }
};

}  // namespace internal

// A template function over a plain C++ function: checks the number and types of the arguments
// (see ArgReader) and converts the result (a value, or a Result of one) into a Value.
template <class F>
Func MakeFunc(std::string name, F f) {
  using Args = typename internal::Signature<std::decay_t<F>>::Args;
  return [name = std::move(name), f = std::move(f)](std::span<const Value> args) {
    return internal::Caller<std::decay_t<F>, Args>::Run(name, f, args);
  };
}

}  // namespace hov::texttemplate
