// Reads the data-policy annotations that the schemas attach to fields, messages and enums, and
// maps semantic types to sensitivity levels through the table built into the program.
#pragma once

#include <optional>
#include <vector>

namespace google::protobuf {
class FieldDescriptor;
}  // namespace google::protobuf

namespace morvish {
class Qualifier;
class LocationQualifier;
}  // namespace morvish

namespace hov::protosanitizer {

// Sensitivity levels; apart from DS_UNDEFINED a lower number is more sensitive.
enum Sensitivity : int {
  DS_UNDEFINED = 0,
  DS_PERSONALLY_IDENTIFIABLE_INFORMATION = 1,
  DS_POSSIBLY_IDENTIFYING_ATTRIBUTES = 2,
  DS_HIGH_ENTROPY_FIELDS = 3,
  DS_NOT_SENSITIVE = 4,
};

// The semantic types (numbers of morvish.SemanticType) of a field: its own `semantic_type`, its
// `field_details` lists (own, keys, values), the `msg_semantic_type` / `msg_details` of the
// message type it holds, the `enum_details` of the enum type it holds. Sorted, no duplicates.
// Never fails; an unannotated field gives an empty set.
std::vector<int> ExtractSemanticTypes(const google::protobuf::FieldDescriptor* field);

// The merged qualifier of a field: the containing message's `msg_qualifier`, the enum type's
// `enum_details` qualifier, the field's `qualifier`, then those of its key and value
// annotations; a flag set by a later source replaces an earlier one. None without any source.
std::optional<morvish::Qualifier> ExtractQualifier(const google::protobuf::FieldDescriptor* field);

// The merged location qualifier: the containing message's `msg_location_qualifier`, then the
// field's own `location_qualifier`. None without either.
std::optional<morvish::LocationQualifier> ExtractLocationQualifier(
    const google::protobuf::FieldDescriptor* field);

// The level of a semantic type in the built-in mapping, or none for a type it does not know
// (callers treat that as the most sensitive case).
std::optional<Sensitivity> LookupSensitivity(int semantic_type);

}  // namespace hov::protosanitizer
