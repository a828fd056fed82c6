#include "noctra/utils/toolschema/strict.h"

#include <set>

#include "base/errors/wrap.h"
#include "base/json/json.h"
#include "base/json/parse.h"
#include "chat_pb/chat.pb.h"
#include "noctra/utils/engineerrors/errors.h"

namespace hov::noctra::utils {

namespace {

using Doc = nlohmann::json;  // objects keep their keys in byte order

jsonschema::SchemaPtr NewProperty(std::string_view type, std::string_view description,
                                  std::span<const std::string> enum_values) {
  auto p = jsonschema::Schema::New();
  p->type = type;
  p->description = description;
  for (const auto& e : enum_values) p->enum_.emplace_back(e);
  return p;
}

void AddProperty(jsonschema::Schema& s, std::string_view name, jsonschema::SchemaPtr p,
                 bool required) {
  s.properties->Set(std::string(name), std::move(p));
  if (required) s.AddRequired(name);
}

// Numbers of a generic document travel as double-precision values.
void NumbersToDouble(Doc& d) {
  if (d.is_number_integer()) {
    d = d.get<double>();
  } else if (d.is_structured()) {
    for (auto& e : d) NumbersToDouble(e);
  }
}

Result<Doc> ReadDoc(std::string_view text) {
  Result<Doc> d = json::Parse<Doc>(text);
  if (!d.ok()) return Errorf("invalid JSON: %w", d.error());
  NumbersToDouble(*d);
  return d;
}

const std::set<std::string, std::less<>>& AnnotationKeywords() {
  static const auto* const kSet = new std::set<std::string, std::less<>>{
      "description", "title", "default", "examples", "deprecated", "readOnly", "writeOnly",
      "$comment"};
  return *kSet;
}

constexpr std::string_view kSkipKeywords[] = {
    "$ref",         "$dynamicRef", "allOf", "not", "if", "then", "else", "dependentSchemas",
    "additionalProperties", "unevaluatedProperties", "patternProperties"};

void CloseEnumeratedObjects(Doc& s) {
  for (auto kw : kSkipKeywords) {
    if (s.contains(std::string(kw))) return;
  }
  bool has_props = s.contains("properties") && s["properties"].is_object();
  if (s.contains("anyOf") || s.contains("oneOf")) {
    if (has_props) return;
    for (const char* kw : {"anyOf", "oneOf"}) {
      auto it = s.find(kw);
      if (it == s.end() || !it->is_array()) continue;
      for (auto& alt : *it) {
        if (alt.is_object()) CloseEnumeratedObjects(alt);
      }
    }
    return;
  }
  if (has_props) {
    s["additionalProperties"] = false;
    for (auto& [name, p] : s["properties"].items()) {
      if (p.is_object()) CloseEnumeratedObjects(p);
    }
  }
  // A list's element records are closed too, whether or not the list has properties.
  auto items = s.find("items");
  if (items != s.end() && items->is_object()) CloseEnumeratedObjects(*items);
}

bool CanMergeIntoRefTarget(const Doc& d) {
  if (d.is_array()) {
    for (const auto& e : d) {
      if (CanMergeIntoRefTarget(e)) return true;
    }
    return false;
  }
  if (!d.is_object()) return false;
  if (d.contains("allOf") || d.contains("$dynamicRef") || d.contains("unevaluatedProperties")) {
    return true;
  }
  if (d.contains("$ref")) {
    for (const auto& [k, unused] : d.items()) {
      if (k != "$ref" && AnnotationKeywords().count(k) == 0) return true;
    }
  }
  for (const auto& [k, v] : d.items()) {
    if (CanMergeIntoRefTarget(v)) return true;
  }
  return false;
}

std::string AugmentEditProperty(std::string_view schema_text, std::string_view name,
                                std::string_view description, std::string_view present_warning) {
  auto s = jsonschema::ReadSchema(schema_text);
  if (!s.ok()) {
    log::Errorf("Failed to unmarshal schema: %v", s.error());
    errorreport::ReportError(s.error());
    return std::string(schema_text);
  }
  if (!(*s)->properties) return std::string(schema_text);
  if ((*s)->properties->Has(name)) {
    log::Warningf("%s", present_warning);
  } else {
    AddProperty(**s, name, NewProperty("string", description, {}), false);
  }
  auto text = jsonschema::SchemaToString(**s);
  if (!text.ok()) {
    log::Errorf("Failed to marshal schema: %v", text.error());
    errorreport::ReportError(text.error());
    return std::string(schema_text);
  }
  return *text;
}

}  // namespace

void AugmentSchemaField(jsonschema::Schema* schema, std::string_view name, std::string_view type,
                        std::string_view description, bool required) {
  if (schema == nullptr || !schema->properties) return;
  if (schema->properties->Has(name)) {
    log::Warningf("field %s already present", name);
    return;
  }
  AddProperty(*schema, name, NewProperty(type, description, {}), required);
}

Result<std::string> AugmentToolDefinitionWithField(brm::chat_pb::ChatToolDefinition* def,
                                                   std::string_view name, std::string_view type,
                                                   std::string_view description, bool required,
                                                   std::source_location loc) {
  auto s = jsonschema::ReadSchema(def->json_schema_string());
  if (!s.ok()) return errors::WithStack(s.error(), loc);
  if (!(*s)->properties) return std::string();
  if ((*s)->properties->Has(name)) return std::string(name);
  AddProperty(**s, name, NewProperty(type, description, {}), required);
  auto text = jsonschema::SchemaToString(**s);
  if (!text.ok()) return errors::WithStack(text.error(), loc);
  def->set_json_schema_string(*text);
  return std::string(name);
}

Error AugmentToolDefinitionWithEnumField(brm::chat_pb::ChatToolDefinition* def,
                                         std::string_view name, std::string_view type,
                                         std::string_view description, bool required,
                                         std::span<const std::string> enum_values,
                                         std::source_location loc) {
  auto s = jsonschema::ReadSchema(def->json_schema_string());
  if (!s.ok()) return errors::WithStack(s.error(), loc);
  if (!(*s)->properties) return Error();
  if ((*s)->properties->Has(name)) {
    log::Warningf("field %s already present", name);
  } else {
    AddProperty(**s, name, NewProperty(type, description, enum_values), required);
  }
  auto text = jsonschema::SchemaToString(**s);
  if (!text.ok()) return errors::WithStack(text.error(), loc);
  def->set_json_schema_string(*text);
  return Error();
}

Error AugmentNestedToolDefinitionWithField(brm::chat_pb::ChatToolDefinition* def,
                                           std::string_view property, std::string_view field,
                                           std::string_view type, std::string_view description,
                                           std::span<const std::string> enum_values,
                                           std::source_location loc) {
  auto doc = ReadDoc(def->json_schema_string());
  if (!doc.ok()) return errors::WithStack(doc.error(), loc);
  Doc& root = *doc;
  if (!root.is_object() || !root.contains("properties") || !root["properties"].is_object()) {
    return New("missing properties in schema");
  }
  Doc& props = root["properties"];
  std::string prop(property);
  if (!props.contains(prop) || !props[prop].is_object()) {
    return Errorf("missing %s in properties", property);
  }
  Doc& p = props[prop];
  Doc* target = nullptr;
  if (p.contains("type") && p["type"] == "array") {
    if (!p.contains("items") || !p["items"].is_object()) return Errorf("missing items in %s", property);
    Doc& items = p["items"];
    if (!items.contains("properties") || !items["properties"].is_object()) {
      return Errorf("missing properties in items of %s", property);
    }
    target = &items["properties"];
  } else {
    if (!p.contains("properties") || !p["properties"].is_object()) {
      return Errorf("missing properties in %s", property);
    }
    target = &p["properties"];
  }
  Doc f = Doc::object();
  f["type"] = std::string(type);
  f["description"] = std::string(description);
  if (!enum_values.empty()) {
    Doc e = Doc::array();
    for (const auto& v : enum_values) e.push_back(v);
    f["enum"] = std::move(e);
  }
  (*target)[std::string(field)] = std::move(f);
  def->set_json_schema_string(json::Encode(root));
  return Error();
}

std::string AugmentSchemaWithClassificationField(std::string_view schema_text) {
  return AugmentEditProperty(
      schema_text, "Classification",
      "Classification of the edit. Examples include \"Continuing the user's work\", \"Bug "
      "fix\", and \"Documentation\".",
      "Classification field already present");
}

std::string AugmentSchemaWithImportanceField(std::string_view schema_text) {
  return AugmentEditProperty(
      schema_text, "Importance",
      "A measure of the edit's importance and relevance to the user's task. Use 'high' for "
      "edits directly addressing the main request or fixing critical issues, 'medium' for "
      "supporting changes, 'low' for minor improvements. enum=high,medium,low",
      "Importance field already present");
}

Result<std::string> MakeSchemaStrict(std::string_view schema_text, std::source_location loc) {
  (void)loc;  // the generic document always serialises
  Doc doc;
  auto read = ReadDoc(schema_text);
  if (read.ok() && read->is_object()) {
    doc = std::move(*read);
  } else {
    doc = Doc::object();
    doc["type"] = "object";
  }
  if (!doc.contains("type") && !doc.contains("properties")) doc["type"] = "object";
  CloseEnumeratedObjects(doc);
  if (!CanMergeIntoRefTarget(doc)) {
    for (const char* kw : {"$defs", "definitions"}) {
      auto it = doc.find(kw);
      if (it == doc.end() || !it->is_object()) continue;
      for (auto& [name, d] : it->items()) {
        if (d.is_object()) CloseEnumeratedObjects(d);
      }
    }
  }
  return json::Encode(doc);
}

Error CheckStrict(const brm::chat_pb::ChatToolDefinition* def, std::string_view args) {
  if (def == nullptr || def->json_schema_string().empty()) return Error();
  std::string schema;
  auto strict = MakeSchemaStrict(def->json_schema_string());
  if (strict.ok()) {
    schema = std::move(*strict);
  } else {
    log::Errorf("Failed to make schema strict for tool %s: %v", def->name(), strict.error());
    schema = def->json_schema_string();
  }
  auto compiled = JSONSchemaFromSchemaString(schema);
  if (!compiled.ok()) {
    log::Errorf("Failed to compile json schema for tool %s: %v", def->name(), compiled.error());
    return Error();
  }
  json::Value value = json::Value::object();
  if (!args.empty()) {
    Result<json::Value> parsed = json::Parse(args);
    if (!parsed.ok()) {
      return NewModelOutputErrorWithSubtype(Errorf("invalid JSON in arguments: %w", parsed.error()),
                                            ModelOutputErrorSubtype::kInvalidJSON,
                                            {WithShouldShowModel(true)});
    }
    value = std::move(parsed).value();
  }
  if (Error err = (*compiled)->Validate(value)) {
    return NewModelOutputErrorWithSubtype(Errorf("arguments do not match schema: %w", err),
                                          ModelOutputErrorSubtype::kInvalidSignature,
                                          {WithShouldShowModel(true)});
  }
  return Error();
}

}  // namespace hov::noctra::utils
