// JSON for records described with HOV_RECORD (and the values they hold).
//
//   struct Hit { std::string Path; int Line = 0; std::optional<std::string> Note; };
//   HOV_RECORD(Hit, (Path, "path"), (Line, "line,omitempty"), (Note, "note,omitempty"));
//   json::Marshal(Hit{"a.cc", 0, {}}) == R"({"path":"a.cc"})"
//
// Records become objects with their fields in declared order (the fields of an embedded record
// in its place, private fields left out: see record.h); maps become objects with sorted
// keys; vectors and other ranges become arrays (empty ones print as []), except that
// std::vector<uint8_t> is base64 text; std::optional, raw and
// smart pointers are null when empty; absl::Duration is its count of nanoseconds; enums are
// their numbers. "omitempty" leaves out false, 0, "", empty containers and empty
// optionals/pointers (records are never empty). ",string" writes numbers and booleans as
// strings. A type can take part by providing an ADL-found `nlohmann::ordered_json
// HovToJson(const T&)`.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "absl/strings/escaping.h"
#include "absl/time/time.h"
#include "base/errors/errors.h"
#include "base/json/json.h"
#include "base/json/parse.h"
#include "base/record/record.h"
#include "base/traits/traits.h"

namespace hov::json {

template <class T>
bool IsEmpty(const T& v);

namespace marshal_internal {

using ::hov::traits::IsOptional;
using ::hov::traits::IsSmartPtr;

template <class T>
concept HasHook = requires(const T& v) {
  { HovToJson(v) } -> std::convertible_to<Value>;
};
template <class T>
concept MapLike = requires(const T& m) {
  typename T::key_type;
  typename T::mapped_type;
  m.begin()->first;
};
template <class T>
concept RangeLike = !MapLike<T> && requires(const T& r) {
  r.begin();
  r.end();
  r.size();
};
template <class T>
concept StringLike = std::is_convertible_v<const T&, std::string_view>;

// Non-finite floats have no JSON form; the first one met is reported.
struct Ctx {
  Error err;
};

template <class T>
Value ToValue(const T& v, Ctx& c);

template <class K>
std::string KeyText(const K& k) {
  if constexpr (StringLike<K>) {
    return std::string(std::string_view(k));
  } else if constexpr (std::is_integral_v<K> || std::is_enum_v<K>) {
    return std::to_string(static_cast<std::conditional_t<std::is_signed_v<K>, int64_t, uint64_t>>(k));
  } else {
    static_assert(StringLike<K>, "JSON object keys must be strings or integers");
  }
}

// Adds the fields of record v to obj, those of embedded records in their place.
template <record::Recorded T>
void AppendFields(const T& v, Value& obj, Ctx& c) {
  record::ForEachField<T>([&](const auto& f) {
    using M = typename std::remove_cvref_t<decltype(f)>::Type;
    using D = typename ::hov::traits::Deref<M>::type;
    if (f.Skipped()) return;
    const auto& fv = f.Get(v);
    if constexpr (record::Recorded<D>) {
      if (f.PromotesFields()) {
        if constexpr (::hov::traits::Indirect<M>) {
          if (fv) AppendFields(*fv, obj, c);
        } else {
          AppendFields(fv, obj, c);
        }
        return;
      }
    }
    if (f.Private()) return;
    if (f.OmitEmpty() && IsEmpty(fv)) return;
    Value fj = ToValue(fv, c);
    if (f.AsString() && (fj.is_number() || fj.is_boolean())) fj = Encode(fj);
    obj[std::string(f.JsonName())] = std::move(fj);
  });
}

template <class T>
Value ToValue(const T& v, Ctx& c) {
  using U = std::remove_cvref_t<T>;
  if constexpr (HasHook<U>) {
    return HovToJson(v);
  } else if constexpr (std::is_same_v<U, Value>) {
    return v;
  } else if constexpr (std::is_same_v<U, nlohmann::json>) {
    // Through the program's text form, which any value has (the library's own throws on bad
    // UTF-8); the depth is the value's, already built.
    return *Parse(Encode(v), {.max_depth = std::numeric_limits<int>::max()});
  } else if constexpr (record::Recorded<U>) {
    Value obj = Value::object();
    AppendFields(v, obj, c);
    return obj;
  } else if constexpr (std::is_same_v<U, bool>) {
    return v;
  } else if constexpr (std::is_enum_v<U>) {
    return static_cast<std::underlying_type_t<U>>(v);
  } else if constexpr (std::is_integral_v<U>) {
    return v;
  } else if constexpr (std::is_floating_point_v<U>) {
    if (!std::isfinite(v) && !c.err) {
      c.err = New(std::string("json: unsupported value: ") +
                  (std::isnan(v) ? "NaN" : (v > 0 ? "+Inf" : "-Inf")));
    }
    return static_cast<double>(v);
  } else if constexpr (StringLike<U>) {
    return std::string(std::string_view(v));
  } else if constexpr (std::is_same_v<U, absl::Duration>) {
    return absl::ToInt64Nanoseconds(v);
  } else if constexpr (IsOptional<U>::value || IsSmartPtr<U>::value || std::is_pointer_v<U>) {
    if (!v) return nullptr;
    return ToValue(*v, c);
  } else if constexpr (std::is_same_v<U, std::vector<uint8_t>>) {
    return absl::Base64Escape(absl::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
  } else if constexpr (MapLike<U>) {
    std::map<std::string, const typename U::mapped_type*> sorted;
    for (const auto& [k, val] : v) sorted.emplace(KeyText(k), &val);
    Value obj = Value::object();
    for (const auto& [k, val] : sorted) obj[k] = ToValue(*val, c);
    return obj;
  } else if constexpr (RangeLike<U>) {
    Value arr = Value::array();
    for (const auto& e : v) arr.push_back(ToValue(e, c));
    return arr;
  } else {
    static_assert(sizeof(U) == 0, "no JSON form for this type: describe it with HOV_RECORD or "
                                  "give it a HovToJson");
  }
}

}  // namespace marshal_internal

// The "empty" values that omitempty leaves out.
template <class T>
bool IsEmpty(const T& v) {
  using U = std::remove_cvref_t<T>;
  using namespace marshal_internal;  // NOLINT
  if constexpr (record::Recorded<U>) {
    return false;
  } else if constexpr (std::is_arithmetic_v<U> || std::is_enum_v<U>) {
    return v == U{};
  } else if constexpr (StringLike<U>) {
    return std::string_view(v).empty();
  } else if constexpr (std::is_same_v<U, absl::Duration>) {
    return v == absl::ZeroDuration();
  } else if constexpr (IsOptional<U>::value || IsSmartPtr<U>::value || std::is_pointer_v<U>) {
    return !v;
  } else if constexpr (std::is_same_v<U, Value> || std::is_same_v<U, nlohmann::json>) {
    return v.is_null() || (v.is_structured() && v.empty()) ||
           (v.is_string() && v.template get_ref<const std::string&>().empty()) ||
           (v.is_boolean() && !v.template get<bool>()) ||
           (v.is_number() && v.template get<double>() == 0);
  } else if constexpr (MapLike<U> || RangeLike<U>) {
    return v.size() == 0;
  } else {
    return false;
  }
}

// The JSON value of v (records in declared field order).
template <class T>
Result<Value> ToJson(const T& v) {
  marshal_internal::Ctx c;
  Value out = marshal_internal::ToValue(v, c);
  if (c.err) return c.err;
  return out;
}

// The encoded JSON text of v in the program's form (see json.h).
template <class T>
Result<std::string> Marshal(const T& v) {
  HOV_ASSIGN_OR_RETURN(Value j, ToJson(v));
  return Encode(j);
}

// Same, indented.
template <class T>
Result<std::string> MarshalIndent(const T& v, std::string_view prefix, std::string_view indent) {
  HOV_ASSIGN_OR_RETURN(Value j, ToJson(v));
  return EncodeIndent(j, prefix, indent);
}

}  // namespace hov::json
