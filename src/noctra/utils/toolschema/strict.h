// Adjusting tool schemas to the agent that offers them: added properties, the two edit
// properties, the attribution paths of an argument record, strict closing of objects, and
// checking a tool call's arguments against the strict schema.
#pragma once

#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors/errors.h"
#include "base/log/log.h"
#include "base/record/record.h"
#include "noctra/utils/jsonschema/schema.h"
#include "noctra/utils/toolschema/toolschema.h"
#include "utils/errorreport/errorreport.h"

namespace hov::noctra::utils {

// Appends a property (type, description) to `properties`, and its name to `required` when
// asked. Nothing happens without a schema or without `properties`; an existing property is
// left alone with the warning "field %s already present".
void AugmentSchemaField(jsonschema::Schema* schema, std::string_view name, std::string_view type,
                        std::string_view description, bool required);

// Adds the property to the definition's schema text. Returns the name when the property is
// there afterwards (added or already present; an existing one leaves the text untouched), the
// empty name when the schema has no `properties`. On error the definition is unchanged.
Result<std::string> AugmentToolDefinitionWithField(
    brm::chat_pb::ChatToolDefinition* def, std::string_view name, std::string_view type,
    std::string_view description, bool required,
    std::source_location loc = std::source_location::current());

// Like AugmentToolDefinitionWithField with `enum` texts; the schema is re-serialised even when
// the property already exists.
Error AugmentToolDefinitionWithEnumField(
    brm::chat_pb::ChatToolDefinition* def, std::string_view name, std::string_view type,
    std::string_view description, bool required, std::span<const std::string> enum_values,
    std::source_location loc = std::source_location::current());

// Sets a field inside the record (or list-of-records) property `property`; never required.
Error AugmentNestedToolDefinitionWithField(
    brm::chat_pb::ChatToolDefinition* def, std::string_view property, std::string_view field,
    std::string_view type, std::string_view description, std::span<const std::string> enum_values,
    std::source_location loc = std::source_location::current());

// Schema text → schema text with the optional "Classification" / "Importance" property; the
// input comes back unchanged when it cannot be read or has no `properties`.
std::string AugmentSchemaWithClassificationField(std::string_view schema_text);
std::string AugmentSchemaWithImportanceField(std::string_view schema_text);

// Closes every object schema with enumerated properties (`additionalProperties` false), except
// where a reference target could receive properties from elsewhere. Keys come out in byte
// order at every level.
Result<std::string> MakeSchemaStrict(std::string_view schema_text,
                                     std::source_location loc = std::source_location::current());

// No error when the arguments pass the strict form of the definition's schema. A schema that
// cannot be made strict is used as it is; one that cannot be compiled lets the call through.
Error CheckStrict(const brm::chat_pb::ChatToolDefinition* def, std::string_view args);

namespace toolschema_internal {

template <class T>
std::string KindName() {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, std::string>) return "string";
  else if constexpr (std::is_same_v<U, bool>) return "bool";
  else if constexpr (std::is_integral_v<U>) return std::is_signed_v<U> ? "int" : "uint";
  else if constexpr (std::is_floating_point_v<U>) return "float64";
  else if constexpr (std::is_same_v<U, std::vector<uint8_t>> || IsVector<U>::value) return "slice";
  else if constexpr (IsStringMap<U>::value) return "map";
  else if constexpr (kIsJsonValue<U>) return "interface";
  else return "invalid";
}

template <class T>
void AttributionPaths(const std::string& prefix, std::vector<std::string>& out) {
  record::ForEachField<T>([&](const auto& field) {
    using M = typename std::remove_cvref_t<decltype(field)>::Type;
    using D = typename Deref<M>::type;
    FieldTags tags = ParseFieldTags(field.schema);
    std::string_view json_name = field.tag.substr(0, field.tag.find(','));
    std::string_view segment = json_name.empty() ? field.name : json_name;
    std::string path;
    if (tags.embedded && tags.is_private) {
      path = prefix;
    } else {
      path = prefix.empty() ? std::string(segment) : prefix + "." + std::string(segment);
    }
    if (tags.attribution) out.push_back(path);
    if constexpr (record::Recorded<D>) {
      AttributionPaths<D>(path, out);
    } else if constexpr (IsVector<D>::value) {
      using E = typename Deref<typename IsVector<D>::Elem>::type;
      if constexpr (record::Recorded<E>) AttributionPaths<E>(path, out);
    }
  });
}

}  // namespace toolschema_internal

// The dotted paths of the fields marked for attribution (`attribution:"true"`), for
// `attribution_field_names`. A value that is not a record is logged, reported and yields none.
template <class T>
std::vector<std::string> GetAttributionFieldNamesHelper(
    const T& /*value*/, const std::string& prefix) {
  using D = typename toolschema_internal::Deref<std::remove_cvref_t<T>>::type;
  std::vector<std::string> out;
  if constexpr (record::Recorded<D>) {
    toolschema_internal::AttributionPaths<D>(prefix, out);
  } else {
    Error err = Errorf("attribution error: expected struct, got %v",
                       toolschema_internal::KindName<D>());
    log::Errorf("%v", err);
    errorreport::ReportError(err);
  }
  return out;
}

}  // namespace hov::noctra::utils
