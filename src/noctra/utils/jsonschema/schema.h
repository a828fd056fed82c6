// The in-memory form of one JSON Schema (draft 2020-12): one typed slot per keyword, written
// back in a fixed keyword order. Tool schemas reach the model verbatim, so the text form
// (keyword order, escaping, numbers as given) is part of the contract.
//
// A Schema with no keyword set is the schema `true`; `False()` is the schema `false`. Reading a
// text keeps only the keywords that have a slot and drops every other keyword.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/errors/errors.h"

namespace hov::jsonschema {

struct Schema;
using SchemaPtr = std::shared_ptr<Schema>;
using Json = nlohmann::ordered_json;

// `properties`: insertion order kept; Set on an existing name replaces in place.
class Properties {
 public:
  void Set(const std::string& name, SchemaPtr s);
  SchemaPtr Get(std::string_view name) const;
  bool Has(std::string_view name) const { return Get(name) != nullptr; }
  const std::vector<std::pair<std::string, SchemaPtr>>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<std::pair<std::string, SchemaPtr>> entries_;
};

struct Schema {
  static SchemaPtr New() { return std::make_shared<Schema>(); }
  static SchemaPtr False() {
    auto s = New();
    s->is_false = true;
    return s;
  }

  bool is_false = false;  // stands for the schema `false`

  std::string schema;  // $schema
  std::string id;
  std::string anchor;
  std::string ref;
  std::string dynamic_ref;
  std::map<std::string, SchemaPtr> defs;
  std::string comment;
  std::vector<SchemaPtr> all_of, any_of, one_of;
  SchemaPtr not_, if_, then_, else_;
  std::map<std::string, SchemaPtr> dependent_schemas;
  std::vector<SchemaPtr> prefix_items;
  SchemaPtr items, contains;
  std::optional<Properties> properties;
  std::map<std::string, SchemaPtr> pattern_properties;
  SchemaPtr additional_properties, property_names;
  std::string type;
  std::vector<Json> enum_;
  std::optional<Json> const_;
  // Numbers as the decimal text they were given in (empty = unset).
  std::string multiple_of, maximum, exclusive_maximum, minimum, exclusive_minimum;
  std::optional<uint64_t> max_length, min_length;
  std::string pattern;
  std::optional<uint64_t> max_items, min_items;
  bool unique_items = false;
  std::optional<uint64_t> max_contains, min_contains, max_properties, min_properties;
  std::vector<std::string> required;
  std::map<std::string, std::vector<std::string>> dependent_required;
  std::string format, content_encoding, content_media_type;
  SchemaPtr content_schema;
  std::string title, description;
  std::optional<Json> default_;
  bool deprecated = false, read_only = false, write_only = false;
  std::vector<Json> examples;

  // Appends name to `required` unless it is there.
  void AddRequired(std::string_view name);
  // Whether no keyword is set (the schema `true`).
  bool IsEmpty() const;
};

// The compact text form: keywords in slot order, each only when set; `properties` whenever it
// exists; other maps in byte order of their keys; strings with the program's JSON escapes.
Result<std::string> SchemaToString(const Schema& s);
void AppendSchema(std::string& out, const Schema& s);

// Reads a schema text. Fails on text that is not JSON, on a value that is neither an object nor
// a boolean, and on keywords of the wrong JSON kind (for example `type` that is not one text).
Result<SchemaPtr> ReadSchema(std::string_view text);
Result<SchemaPtr> SchemaFromJson(const Json& v);

}  // namespace hov::jsonschema
