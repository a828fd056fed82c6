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
// Arguments are decoded by the JSON package's record decoder (base/json/unmarshal.h).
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
#include "base/json/json.h"
#include "base/json/unmarshal.h"
#include "base/record/record.h"
#include "base/strfmt/strfmt.h"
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

using ::hov::traits::Deref;
using ::hov::traits::Indirect;
using ::hov::traits::IsStringMap;
using ::hov::traits::IsVector;
template <class T>
inline constexpr bool kIsJsonValue = json::ValueType<T>;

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
    if constexpr (record::Recorded<D>) {
      if (field.PromotesFields()) {
        ForEachJsonField<D>(f);
        return;
      }
    }
    if (field.Private()) return;
    f(field, ParseFieldTags(field.schema));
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

// Step 1 of ParseToolArgs: the text as one JSON object (or null), nothing after it.
Result<json::Value> DecodeArgsObject(std::string_view text);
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
  if (Error err = json::UnmarshalInto(*obj, *out)) {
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
