// The schema annotations of an argument record's fields, written as the third entry of a
// HOV_RECORD field in struct-tag form:
//
//   (Action, "action", R"(jsonschema:"required,enum=list,enum=read" jsonschema_description:"What to do")")
//
// Keys: `jsonschema` (keyword list), `jsonschema_description` (description text),
// `attribution:"true"` (the field's content is written into files), `embedded:"true"` (the
// record's fields are promoted into the embedding record, unless the field has its own JSON
// name), `private:"true"` (a building block of the record that is not part of the JSON form,
// unless embedded).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "noctra/utils/jsonschema/schema.h"

namespace hov::noctra::utils {

struct FieldTags {
  std::string keywords;
  std::string description;
  bool attribution = false;
  bool embedded = false;
  bool is_private = false;
};

// Parses the struct-tag text; unknown keys are ignored.
FieldTags ParseFieldTags(std::string_view tag);

// Splits a keyword list at every comma that is not preceded by a backslash ("\," stays a comma
// inside the item).
std::vector<std::string> SplitKeywordList(std::string_view list);

// Whether the keyword list's first item is "-" (the field is left out of the schema).
bool KeywordListExcludes(std::string_view list);
// Whether the keyword list has the bare item "required".
bool KeywordListRequires(std::string_view list);

// Applies the description text and the keyword list to a field's schema, in the order the
// schemas are written with: description, generic items (description=, type=), then the items
// for the schema's type. Items that do not fit the type are ignored.
void ApplyFieldAnnotations(jsonschema::Schema& s, const FieldTags& tags);

}  // namespace hov::noctra::utils
