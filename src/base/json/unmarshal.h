// Reading JSON into records described with HOV_RECORD and the values they hold; the reverse of
// marshal.h.
//
//   struct Hit { std::string Path; int Line = 0; };
//   HOV_RECORD(Hit, (Path, "path"), (Line, "line"));
//   Result<Hit> hit = json::Unmarshal<Hit>(R"({"path":"a.cc","line":3})");
//
// A key finds its field by JSON name, exactly first and then without regard to ASCII case; the
// last key that reaches a field wins. Keys that name no field are skipped, or refused with
// `disallow_unknown_fields`. A null leaves the field as it was. The fields of an embedded record
// (schema tag embedded:"true", no JSON name of its own) stand in the embedding object; private
// fields and fields tagged "-" are not part of the JSON form.
//
// Field kinds: text, bool, integers (whole numbers in range only), floating point, enums (their
// numbers), absl::Duration (nanoseconds), optional values and smart pointers, lists
// (std::vector<uint8_t> is base64 text), maps with text keys (decoded into, not replaced),
// nested records and JSON values (any value, taken whole). A ",string" field takes its number or
// bool inside a JSON string.
//
// A value of the wrong kind stops decoding with the one error text
//   json: cannot unmarshal <kind> into field "<path>" of type <type>
// where kind is object, array, string, bool or number ("number 1.5" when a number does not fit
// a numeric field), path the dotted JSON names of the fields from the outermost record, and
// type as %T names it. Fields decoded before the error keep their new values.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "absl/time/time.h"
#include "base/errors/errors.h"
#include "base/json/json.h"
#include "base/json/parse.h"
#include "base/record/record.h"
#include "base/strfmt/strfmt.h"
#include "base/strings/strings.h"
#include "base/traits/traits.h"

namespace hov::json {

struct UnmarshalOptions {
  // A key that names no field fails with `json: unknown field "<key>"`.
  bool disallow_unknown_fields = false;
};

namespace unmarshal_internal {

using ::hov::traits::Deref;
using ::hov::traits::Indirect;
using ::hov::traits::IsOptional;
using ::hov::traits::IsSmartPtr;
using ::hov::traits::IsStringMap;
using ::hov::traits::IsVector;

struct Ctx {
  const UnmarshalOptions& options;
  std::string path;  // dotted JSON names of the fields being decoded
};

// "json: cannot unmarshal <kind> into field "<path>" of type <type>"; `numeric` when the field
// takes numbers, so a number that does not fit shows its text.
Error TypeError(const Value& v, const Ctx& c, std::string_view type, bool numeric = false);
// "json: invalid use of ,string struct tag, trying to unmarshal <value> into <type>"
Error StringTagError(const Value& v, std::string_view type);
Error UnknownFieldError(std::string_view key);
Result<std::vector<uint8_t>> DecodeBase64(std::string_view text);

template <class T>
Error Decode(const Value& v, T& out, Ctx& c);

// Decodes v into an integer of type U; the range check is the integer's own.
template <class U>
Error DecodeInteger(const Value& v, U& out, Ctx& c) {
  const std::string type(strfmt::TypeName<U>());
  if (v.is_number_unsigned()) {
    uint64_t n = v.get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<U>::max())) {
      return TypeError(v, c, type, true);
    }
    out = static_cast<U>(n);
  } else if (v.is_number_integer()) {
    int64_t n = v.get<int64_t>();
    if constexpr (std::is_unsigned_v<U>) {
      if (n < 0 || static_cast<uint64_t>(n) > std::numeric_limits<U>::max()) {
        return TypeError(v, c, type, true);
      }
    } else {
      if (n < std::numeric_limits<U>::min() || n > std::numeric_limits<U>::max()) {
        return TypeError(v, c, type, true);
      }
    }
    out = static_cast<U>(n);
  } else {
    return TypeError(v, c, type, v.is_number());
  }
  return Error();
}

// Finds the field of record T for a key (by exact JSON name, or ignoring case when `fold`)
// and decodes into it. Returns true when some field took the key.
template <record::Recorded T>
bool DecodeKey(T& out, const std::string& key, const Value& v, bool fold, Ctx& c, Error& err) {
  bool taken = false;
  record::ForEachField<T>([&](const auto& field) {
    if (taken || err) return;
    using M = typename std::remove_cvref_t<decltype(field)>::Type;
    using D = typename Deref<M>::type;
    if (field.Skipped()) return;
    if constexpr (record::Recorded<D>) {
      if (field.PromotesFields()) {
        M& slot = field.Get(out);
        if constexpr (Indirect<M>) {
          // Promoted fields of an absent embedded record: fill a fresh one and keep it only
          // when it took the key.
          D fresh{};
          D& target = slot ? *slot : fresh;
          taken = DecodeKey<D>(target, key, v, fold, c, err);
          if (taken && !slot) {
            if constexpr (IsOptional<M>::value) slot = std::move(fresh);
            else slot = M(new D(std::move(fresh)));
          }
        } else {
          taken = DecodeKey<D>(slot, key, v, fold, c, err);
        }
        return;
      }
    }
    if (field.Private()) return;
    std::string_view name = field.JsonName();
    if (fold ? !strings::EqualFoldASCII(name, key) : name != key) return;
    taken = true;
    const size_t outer = c.path.size();
    if (!c.path.empty()) c.path.push_back('.');
    c.path.append(name);
    if constexpr (std::is_arithmetic_v<D>) {
      if (field.AsString() && !v.is_null()) {
        // ",string": the number or bool is the content of a JSON string.
        std::optional<Value> inner;
        if (v.is_string()) {
          Result<Value> parsed = Parse(v.template get_ref<const std::string&>());
          if (parsed.ok() && parsed->is_primitive() && !parsed->is_string()) {
            inner = std::move(parsed).value();
          }
        }
        err = inner ? Decode(*inner, field.Get(out), c) : StringTagError(v, strfmt::TypeName<M>());
        c.path.resize(outer);
        return;
      }
    }
    err = Decode(v, field.Get(out), c);
    c.path.resize(outer);
  });
  return taken;
}

template <record::Recorded T>
Error DecodeRecord(const Value& v, T& out, Ctx& c) {
  for (const auto& [key, value] : v.items()) {
    Error err;
    if (!DecodeKey<T>(out, key, value, /*fold=*/false, c, err) &&
        !DecodeKey<T>(out, key, value, /*fold=*/true, c, err) &&
        c.options.disallow_unknown_fields) {
      return UnknownFieldError(key);
    }
    if (err) return err;
  }
  return Error();
}

template <class T>
Error Decode(const Value& v, T& out, Ctx& c) {
  using U = std::remove_cvref_t<T>;
  if (v.is_null()) return Error();  // null leaves the value as it was
  if constexpr (ValueType<U>) {
    out = U(v);
  } else if constexpr (std::is_same_v<U, std::string>) {
    if (!v.is_string()) return TypeError(v, c, "string");
    out = v.get<std::string>();
  } else if constexpr (std::is_same_v<U, bool>) {
    if (!v.is_boolean()) return TypeError(v, c, "bool");
    out = v.get<bool>();
  } else if constexpr (std::is_integral_v<U>) {
    return DecodeInteger(v, out, c);
  } else if constexpr (std::is_enum_v<U>) {
    std::underlying_type_t<U> n{};
    HOV_RETURN_IF_ERROR(DecodeInteger(v, n, c));
    out = static_cast<U>(n);
  } else if constexpr (std::is_same_v<U, absl::Duration>) {
    int64_t ns = 0;
    HOV_RETURN_IF_ERROR(DecodeInteger(v, ns, c));
    out = absl::Nanoseconds(ns);
  } else if constexpr (std::is_floating_point_v<U>) {
    if (!v.is_number()) return TypeError(v, c, strfmt::TypeName<U>());
    out = static_cast<U>(v.get<double>());
  } else if constexpr (IsOptional<U>::value) {
    typename U::value_type inner = out ? *out : typename U::value_type{};
    HOV_RETURN_IF_ERROR(Decode(v, inner, c));
    out = std::move(inner);
  } else if constexpr (IsSmartPtr<U>::value) {
    using E = typename U::element_type;
    if (!out) out = U(new E{});
    HOV_RETURN_IF_ERROR(Decode(v, *out, c));
  } else if constexpr (std::is_same_v<U, std::vector<uint8_t>>) {
    if (!v.is_string()) return TypeError(v, c, strfmt::TypeName<U>());
    HOV_ASSIGN_OR_RETURN(out, DecodeBase64(v.get_ref<const std::string&>()));
  } else if constexpr (IsVector<U>::value) {
    if (!v.is_array()) return TypeError(v, c, strfmt::TypeName<U>());
    U list;
    list.resize(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      HOV_RETURN_IF_ERROR(Decode(v[i], list[i], c));
    }
    out = std::move(list);
  } else if constexpr (IsStringMap<U>::value) {
    if (!v.is_object()) return TypeError(v, c, strfmt::TypeName<U>());
    for (const auto& [k, e] : v.items()) {
      typename IsStringMap<U>::Value val{};
      HOV_RETURN_IF_ERROR(Decode(e, val, c));
      out[k] = std::move(val);
    }
  } else if constexpr (record::Recorded<U>) {
    if (!v.is_object()) return TypeError(v, c, strfmt::TypeName<U>());
    return DecodeRecord(v, out, c);
  } else {
    static_assert(sizeof(U) == 0, "no JSON decoding for this type: describe it with HOV_RECORD");
  }
  return Error();
}

}  // namespace unmarshal_internal

// Decodes v into out, which keeps what v does not set.
template <class T>
Error UnmarshalInto(const Value& v, T& out, const UnmarshalOptions& options = {}) {
  unmarshal_internal::Ctx c{options, {}};
  return unmarshal_internal::Decode(v, out, c);
}

// A T decoded from a JSON value.
template <class T, std::same_as<Value> V>
Result<T> Unmarshal(const V& v, const UnmarshalOptions& options = {}) {
  T out{};
  HOV_RETURN_IF_ERROR(UnmarshalInto(v, out, options));
  return out;
}

// A T decoded from JSON text (parsed by Parse with its default options).
template <class T>
Result<T> Unmarshal(std::string_view text, const UnmarshalOptions& options = {}) {
  HOV_ASSIGN_OR_RETURN(Value v, Parse(text));
  return Unmarshal<T>(v, options);
}

}  // namespace hov::json
