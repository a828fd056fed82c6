// Tool-argument records as JSON Schemas, and tool calls' JSON arguments back into records.
//
// An argument record is a struct described with HOV_RECORD whose fields carry schema
// annotations in struct-tag form (see tags.h):
//
//   struct viewFileArgs { std::string AbsolutePath; std::optional<int> StartLine; };
//   HOV_RECORD(viewFileArgs,
//              (AbsolutePath, "", R"(jsonschema:"required" jsonschema_description:"Path")"),
//              (StartLine, "", R"(jsonschema:"minimum=0")"));
//   std::string schema = ToJSONSchemaString(viewFileArgs{});
//
// Field kinds: std::string (text), bool, integers, floating point, std::optional / smart
// pointers (optional value), std::vector (list; std::vector<uint8_t> is base64 text), maps from
// text, nested records, and nlohmann JSON values (raw or any JSON value: the empty schema).
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "absl/container/flat_hash_map.h"
#include "base/errors/errors.h"
#include "base/errors/wrap.h"
#include "base/record/record.h"
#include "base/strfmt/strfmt.h"
#include "base/strings/strings.h"
#include "base/traits/traits.h"
#include "noctra/utils/jsonschema/schema.h"
#include "noctra/utils/jsonschema/validator.h"
#include "noctra/utils/toolschema/tags.h"

namespace brm::chat_pb {
class ChatToolDefinition;
}  // namespace brm::chat_pb

namespace hov::noctra::utils {

inline constexpr std::string_view kSchemaDraft202012 =
    "https://json-schema.org/draft/2020-12/schema";

namespace toolschema_internal {

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {
  using Elem = T;
};
template <class T>
struct IsStringMap : std::false_type {};
template <class V, class C, class A>
struct IsStringMap<std::map<std::string, V, C, A>> : std::true_type {
  using Value = V;
};
template <class V, class H, class E, class A>
struct IsStringMap<absl::flat_hash_map<std::string, V, H, E, A>> : std::true_type {
  using Value = V;
};
template <class T>
inline constexpr bool kIsJsonValue =
    std::is_same_v<T, nlohmann::json> || std::is_same_v<T, nlohmann::ordered_json>;

template <class T>
concept Indirect = ::hov::traits::IsOptional<T>::value || ::hov::traits::IsSmartPtr<T>::value;

// One reference followed: optional<T>, smart pointers.
template <class T>
struct Deref {
  using type = T;
};
template <Indirect T>
struct Deref<T> {
  using type = std::remove_cvref_t<decltype(*std::declval<T&>())>;
};

template <class T>
jsonschema::SchemaPtr SchemaOf();

// Visits the fields of record T with embedded records expanded in place; f(field, tags) is
// called for every field that is part of the JSON form.
template <record::Recorded T, class F>
void ForEachJsonField(F&& f);

template <record::Recorded T>
void AddRecordProperties(jsonschema::Schema& obj) {
  ForEachJsonField<T>([&](const auto& field, const FieldTags& tags) {
    using M = typename std::remove_cvref_t<decltype(field)>::Type;
    if (KeywordListExcludes(tags.keywords)) return;
    jsonschema::SchemaPtr s = SchemaOf<M>();
    // A copy: the same nested type appears as a fresh schema wherever it is used.
    auto own = std::make_shared<jsonschema::Schema>(*s);
    ApplyFieldAnnotations(*own, tags);
    std::string name(field.JsonName());
    obj.properties->Set(name, own);
    if (KeywordListRequires(tags.keywords)) obj.AddRequired(name);
  });
}

template <record::Recorded T, class F>
void ForEachJsonField(F&& f) {
  record::ForEachField<T>([&](const auto& field) {
    using M = typename std::remove_cvref_t<decltype(field)>::Type;
    using D = typename Deref<M>::type;
    if (field.Skipped()) return;
    FieldTags tags = ParseFieldTags(field.schema);
    if constexpr (record::Recorded<D>) {
      if (tags.embedded && field.tag.substr(0, field.tag.find(',')).empty()) {
        ForEachJsonField<D>(f);
        return;
      }
    }
    if (tags.is_private) return;
    f(field, tags);
  });
}

template <class T>
jsonschema::SchemaPtr SchemaOf() {
  using U = std::remove_cvref_t<T>;
  auto s = jsonschema::Schema::New();
  if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, std::string_view>) {
    s->type = "string";
  } else if constexpr (std::is_same_v<U, bool>) {
    s->type = "boolean";
  } else if constexpr (std::is_integral_v<U>) {
    s->type = "integer";
  } else if constexpr (std::is_floating_point_v<U>) {
    s->type = "number";
  } else if constexpr (Indirect<U>) {
    return SchemaOf<typename Deref<U>::type>();
  } else if constexpr (std::is_same_v<U, std::vector<uint8_t>>) {
    s->type = "string";
    s->content_encoding = "base64";
  } else if constexpr (IsVector<U>::value) {
    s->items = SchemaOf<typename IsVector<U>::Elem>();
    s->type = "array";
  } else if constexpr (IsStringMap<U>::value) {
    if constexpr (!kIsJsonValue<typename IsStringMap<U>::Value>) {
      s->additional_properties = SchemaOf<typename IsStringMap<U>::Value>();
    }
    s->type = "object";
  } else if constexpr (record::Recorded<U>) {
    s->properties.emplace();
    AddRecordProperties<U>(*s);
    s->additional_properties = jsonschema::Schema::False();
    s->type = "object";
  } else if constexpr (kIsJsonValue<U>) {
    // Any JSON value: the empty schema.
  } else {
    static_assert(sizeof(U) == 0, "no schema for this field type");
  }
  return s;
}

// ---- Decoding ----

std::string JsonKindName(const nlohmann::ordered_json& v);
Error TypeError(const nlohmann::ordered_json& v, std::string_view field, std::string_view type);
Result<std::vector<uint8_t>> DecodeBase64(std::string_view text);

template <class T>
Error Decode(const nlohmann::ordered_json& v, T& out, std::string_view field);

template <record::Recorded T>
Error DecodeRecord(const nlohmann::ordered_json& v, T& out);

// Finds the field for a key (exact JSON name first, then ignoring case) and decodes into it.
// Returns true when some field took the key.
template <record::Recorded T>
bool DecodeKey(T& out, const std::string& key, const nlohmann::ordered_json& v, bool fold,
               Error& err) {
  bool taken = false;
  record::ForEachField<T>([&](const auto& field) {
    if (taken || err) return;
    using M = typename std::remove_cvref_t<decltype(field)>::Type;
    using D = typename Deref<M>::type;
    if (field.Skipped()) return;
    FieldTags tags = ParseFieldTags(field.schema);
    if constexpr (record::Recorded<D>) {
      if (tags.embedded && field.tag.substr(0, field.tag.find(',')).empty()) {
        M& slot = field.Get(out);
        if constexpr (Indirect<M>) {
          // Promoted fields of an absent embedded record: fill a fresh one and keep it only
          // when it took the key.
          D fresh{};
          D& target = slot ? *slot : fresh;
          taken = DecodeKey<D>(target, key, v, fold, err);
          if (taken && !slot) {
            if constexpr (::hov::traits::IsOptional<M>::value) slot = std::move(fresh);
            else slot = M(new D(std::move(fresh)));
          }
        } else {
          taken = DecodeKey<D>(slot, key, v, fold, err);
        }
        return;
      }
    }
    if (tags.is_private) return;
    std::string_view name = field.JsonName();
    if (fold ? !strings::EqualFoldASCII(name, key) : name != key) return;
    taken = true;
    std::string where = Sprintf("%s.%s", strfmt::TypeName<T>(), field.name);
    err = Decode(v, field.Get(out), where);
  });
  return taken;
}

template <record::Recorded T>
Error DecodeRecord(const nlohmann::ordered_json& v, T& out) {
  for (const auto& [key, value] : v.items()) {
    Error err;
    if (!DecodeKey<T>(out, key, value, /*fold=*/false, err)) {
      DecodeKey<T>(out, key, value, /*fold=*/true, err);
    }
    if (err) return err;
  }
  return Error();
}

template <class T>
Error Decode(const nlohmann::ordered_json& v, T& out, std::string_view field) {
  using U = std::remove_cvref_t<T>;
  if (v.is_null()) return Error();  // null leaves the value as it was
  if constexpr (kIsJsonValue<U>) {
    out = U(v);
  } else if constexpr (std::is_same_v<U, std::string>) {
    if (!v.is_string()) return TypeError(v, field, "string");
    out = v.get<std::string>();
  } else if constexpr (std::is_same_v<U, bool>) {
    if (!v.is_boolean()) return TypeError(v, field, "bool");
    out = v.get<bool>();
  } else if constexpr (std::is_integral_v<U>) {
    const std::string type(strfmt::TypeName<U>());
    if (v.is_number_unsigned()) {
      uint64_t n = v.get<uint64_t>();
      if (n > static_cast<uint64_t>(std::numeric_limits<U>::max())) {
        return TypeError(v, field, type);
      }
      out = static_cast<U>(n);
    } else if (v.is_number_integer()) {
      int64_t n = v.get<int64_t>();
      if constexpr (std::is_unsigned_v<U>) {
        if (n < 0 || static_cast<uint64_t>(n) > std::numeric_limits<U>::max()) {
          return TypeError(v, field, type);
        }
      } else {
        if (n < std::numeric_limits<U>::min() || n > std::numeric_limits<U>::max()) {
          return TypeError(v, field, type);
        }
      }
      out = static_cast<U>(n);
    } else {
      return TypeError(v, field, type);
    }
  } else if constexpr (std::is_floating_point_v<U>) {
    if (!v.is_number()) return TypeError(v, field, "float64");
    out = static_cast<U>(v.get<double>());
  } else if constexpr (::hov::traits::IsOptional<U>::value) {
    typename U::value_type inner = out ? *out : typename U::value_type{};
    HOV_RETURN_IF_ERROR(Decode(v, inner, field));
    out = std::move(inner);
  } else if constexpr (::hov::traits::IsSmartPtr<U>::value) {
    using E = typename U::element_type;
    if (!out) out = U(new E{});
    HOV_RETURN_IF_ERROR(Decode(v, *out, field));
  } else if constexpr (std::is_same_v<U, std::vector<uint8_t>>) {
    if (!v.is_string()) return TypeError(v, field, "[]uint8");
    auto bytes = DecodeBase64(v.get<std::string>());
    if (!bytes.ok()) return bytes.error();
    out = std::move(*bytes);
  } else if constexpr (IsVector<U>::value) {
    if (!v.is_array()) return TypeError(v, field, "array");
    U list;
    list.resize(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      HOV_RETURN_IF_ERROR(Decode(v[i], list[i], field));
    }
    out = std::move(list);
  } else if constexpr (IsStringMap<U>::value) {
    if (!v.is_object()) return TypeError(v, field, "map");
    for (const auto& [k, e] : v.items()) {
      typename IsStringMap<U>::Value val{};
      HOV_RETURN_IF_ERROR(Decode(e, val, field));
      out[k] = std::move(val);
    }
  } else if constexpr (record::Recorded<U>) {
    if (!v.is_object()) return TypeError(v, field, strfmt::TypeName<U>());
    return DecodeRecord(v, out);
  } else {
    static_assert(sizeof(U) == 0, "no JSON decoding for this field type");
  }
  return Error();
}

// Step 1 of ParseToolArgs: the text as one JSON object (or null), nothing after it.
Result<nlohmann::ordered_json> DecodeArgsObject(std::string_view text);
Error InvalidJSONArgs(Error cause);
Error InvalidSignatureArgs(Error cause);

}  // namespace toolschema_internal

// The schema object of record type T (root: `$schema` of draft 2020-12). Callers that add
// fields before serialising use this.
template <record::Recorded T>
jsonschema::SchemaPtr ReflectSchema() {
  auto s = toolschema_internal::SchemaOf<T>();
  s->schema = kSchemaDraft202012;
  return s;
}

// The schema text of record type T; only the type of the argument matters.
template <record::Recorded T>
std::string ToJSONSchemaString(const T& /*unused*/) {
  auto s = ReflectSchema<T>();
  auto text = jsonschema::SchemaToString(*s);
  return text.ok() ? *text : std::string();
}

using jsonschema::SchemaToString;

// Compiles a schema text for validation (resource "schema://schema.json").
Result<std::shared_ptr<const jsonschema::CompiledSchema>> JSONSchemaFromSchemaString(
    std::string_view schema_text, std::source_location loc = std::source_location::current());

// Decodes a tool call's arguments into *out. Failures are model output errors: invalid_json
// when the text is not one JSON object, invalid_signature when a value has the wrong kind (the
// record may then be partly filled). Required marks and constraints are not enforced here.
template <record::Recorded T>
Error ParseToolArgs(std::string_view args, T* out,
                    std::source_location loc = std::source_location::current()) {
  auto obj = toolschema_internal::DecodeArgsObject(args);
  if (!obj.ok()) {
    return toolschema_internal::InvalidJSONArgs(errors::WithStack(obj.error(), loc));
  }
  if (obj->is_null()) return Error();
  if (Error err = toolschema_internal::DecodeRecord(*obj, *out)) {
    return toolschema_internal::InvalidSignatureArgs(
        Errorf("trying to unmarshal args to %+v: %w", *out, err));
  }
  return Error();
}

// No error when the named argument of a streamed (mended) tool call is complete: another key
// follows it, or the text is not still open.
Error IsArgumentFinalized(std::string_view args, std::string_view name, bool still_open);

// The placeholder tool sent when a request must carry a tool the model is not meant to call.
const brm::chat_pb::ChatToolDefinition& DoNotCallToolDefinition();

}  // namespace hov::noctra::utils
