#include "noctra/utils/jsonschema/schema.h"

#include <algorithm>

#include "base/json/json.h"
#include "base/json/parse.h"

namespace hov::jsonschema {

void Properties::Set(const std::string& name, SchemaPtr s) {
  for (auto& [n, v] : entries_) {
    if (n == name) {
      v = std::move(s);
      return;
    }
  }
  entries_.emplace_back(name, std::move(s));
}

SchemaPtr Properties::Get(std::string_view name) const {
  for (const auto& [n, v] : entries_) {
    if (n == name) return v;
  }
  return nullptr;
}

void Schema::AddRequired(std::string_view name) {
  if (std::find(required.begin(), required.end(), name) == required.end()) {
    required.emplace_back(name);
  }
}

bool Schema::IsEmpty() const {
  std::string probe;
  AppendSchema(probe, *this);
  return probe == "true";
}

namespace {

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void Key(std::string_view k) {
    out_.push_back(first_ ? '{' : ',');
    first_ = false;
    json::AppendQuoted(out_, k);
    out_.push_back(':');
  }
  void Str(std::string_view k, const std::string& v) {
    if (v.empty()) return;
    Key(k);
    json::AppendQuoted(out_, v);
  }
  void Num(std::string_view k, const std::string& v) {
    if (v.empty()) return;
    Key(k);
    out_ += v;
  }
  void Count(std::string_view k, const std::optional<uint64_t>& v) {
    if (!v) return;
    Key(k);
    out_ += std::to_string(*v);
  }
  void Bool(std::string_view k, bool v) {
    if (!v) return;
    Key(k);
    out_ += "true";
  }
  void Sub(std::string_view k, const SchemaPtr& s) {
    if (!s) return;
    Key(k);
    AppendSchema(out_, *s);
  }
  void List(std::string_view k, const std::vector<SchemaPtr>& l) {
    if (l.empty()) return;
    Key(k);
    out_.push_back('[');
    for (size_t i = 0; i < l.size(); ++i) {
      if (i > 0) out_.push_back(',');
      AppendSchema(out_, l[i] ? *l[i] : Schema());
    }
    out_.push_back(']');
  }
  void Map(std::string_view k, const std::map<std::string, SchemaPtr>& m) {
    if (m.empty()) return;
    Key(k);
    char sep = '{';
    for (const auto& [name, s] : m) {
      out_.push_back(sep);
      sep = ',';
      json::AppendQuoted(out_, name);
      out_.push_back(':');
      AppendSchema(out_, s ? *s : Schema());
    }
    out_.push_back('}');
  }
  void Values(std::string_view k, const std::vector<Json>& l) {
    if (l.empty()) return;
    Key(k);
    out_.push_back('[');
    for (size_t i = 0; i < l.size(); ++i) {
      if (i > 0) out_.push_back(',');
      json::AppendEncoded(out_, l[i]);
    }
    out_.push_back(']');
  }
  void Value(std::string_view k, const std::optional<Json>& v) {
    if (!v) return;
    Key(k);
    json::AppendEncoded(out_, *v);
  }
  void Strings(std::string_view k, const std::vector<std::string>& l) {
    if (l.empty()) return;
    Key(k);
    out_.push_back('[');
    for (size_t i = 0; i < l.size(); ++i) {
      if (i > 0) out_.push_back(',');
      json::AppendQuoted(out_, l[i]);
    }
    out_.push_back(']');
  }
  void Props(const std::optional<Properties>& p) {
    if (!p) return;
    Key("properties");
    if (p->empty()) {
      out_ += "{}";
      return;
    }
    char sep = '{';
    for (const auto& [name, s] : p->entries()) {
      out_.push_back(sep);
      sep = ',';
      json::AppendQuoted(out_, name);
      out_.push_back(':');
      AppendSchema(out_, s ? *s : Schema());
    }
    out_.push_back('}');
  }
  void DepRequired(const std::map<std::string, std::vector<std::string>>& m) {
    if (m.empty()) return;
    Key("dependentRequired");
    char sep = '{';
    for (const auto& [name, l] : m) {
      out_.push_back(sep);
      sep = ',';
      json::AppendQuoted(out_, name);
      out_ += ":[";
      for (size_t i = 0; i < l.size(); ++i) {
        if (i > 0) out_.push_back(',');
        json::AppendQuoted(out_, l[i]);
      }
      out_.push_back(']');
    }
    out_.push_back('}');
  }
  // "true" when nothing was written.
  void Finish() { out_ += first_ ? "true" : "}"; }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace

void AppendSchema(std::string& out, const Schema& s) {
  if (s.is_false) {
    out += "false";
    return;
  }
  Writer w(out);
  w.Str("$schema", s.schema);
  w.Str("$id", s.id);
  w.Str("$anchor", s.anchor);
  w.Str("$ref", s.ref);
  w.Str("$dynamicRef", s.dynamic_ref);
  w.Map("$defs", s.defs);
  w.Str("$comment", s.comment);
  w.List("allOf", s.all_of);
  w.List("anyOf", s.any_of);
  w.List("oneOf", s.one_of);
  w.Sub("not", s.not_);
  w.Sub("if", s.if_);
  w.Sub("then", s.then_);
  w.Sub("else", s.else_);
  w.Map("dependentSchemas", s.dependent_schemas);
  w.List("prefixItems", s.prefix_items);
  w.Sub("items", s.items);
  w.Sub("contains", s.contains);
  w.Props(s.properties);
  w.Map("patternProperties", s.pattern_properties);
  w.Sub("additionalProperties", s.additional_properties);
  w.Sub("propertyNames", s.property_names);
  w.Str("type", s.type);
  w.Values("enum", s.enum_);
  w.Value("const", s.const_);
  w.Num("multipleOf", s.multiple_of);
  w.Num("maximum", s.maximum);
  w.Num("exclusiveMaximum", s.exclusive_maximum);
  w.Num("minimum", s.minimum);
  w.Num("exclusiveMinimum", s.exclusive_minimum);
  w.Count("maxLength", s.max_length);
  w.Count("minLength", s.min_length);
  w.Str("pattern", s.pattern);
  w.Count("maxItems", s.max_items);
  w.Count("minItems", s.min_items);
  w.Bool("uniqueItems", s.unique_items);
  w.Count("maxContains", s.max_contains);
  w.Count("minContains", s.min_contains);
  w.Count("maxProperties", s.max_properties);
  w.Count("minProperties", s.min_properties);
  w.Strings("required", s.required);
  w.DepRequired(s.dependent_required);
  w.Str("format", s.format);
  w.Str("contentEncoding", s.content_encoding);
  w.Str("contentMediaType", s.content_media_type);
  w.Sub("contentSchema", s.content_schema);
  w.Str("title", s.title);
  w.Str("description", s.description);
  w.Value("default", s.default_);
  w.Bool("deprecated", s.deprecated);
  w.Bool("readOnly", s.read_only);
  w.Bool("writeOnly", s.write_only);
  w.Values("examples", s.examples);
  w.Finish();
}

Result<std::string> SchemaToString(const Schema& s) {
  std::string out;
  AppendSchema(out, s);
  return out;
}

namespace {

Error KindError(std::string_view key, std::string_view want, const Json& got) {
  return Errorf("jsonschema: keyword %q: expected %s, got %s", key, want, got.type_name());
}

Result<SchemaPtr> ReadSchemaValue(const Json& v);

struct Reader {
  Error err;

  SchemaPtr Sub(std::string_view key, const Json& v) {
    if (err) return nullptr;
    auto r = ReadSchemaValue(v);
    if (!r.ok()) {
      err = Errorf("jsonschema: keyword %q: %w", key, r.error());
      return nullptr;
    }
    return *r;
  }
  void Str(std::string_view key, const Json& v, std::string& out) {
    if (err) return;
    if (!v.is_string()) {
      err = KindError(key, "string", v);
      return;
    }
    out = v.get<std::string>();
  }
  void Num(std::string_view key, const Json& v, std::string& out) {
    if (err) return;
    if (!v.is_number()) {
      err = KindError(key, "number", v);
      return;
    }
    out = json::Encode(v);
  }
  void Count(std::string_view key, const Json& v, std::optional<uint64_t>& out) {
    if (err) return;
    if (v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0)) {
      out = v.get<uint64_t>();
    } else if (v.is_number_float() && v.get<double>() >= 0 &&
               v.get<double>() < 18446744073709551616.0 &&  // 2^64: the cast below stays defined
               v.get<double>() == static_cast<double>(static_cast<uint64_t>(v.get<double>()))) {
      out = static_cast<uint64_t>(v.get<double>());
    } else {
      err = KindError(key, "non-negative integer", v);
    }
  }
  void Bool(std::string_view key, const Json& v, bool& out) {
    if (err) return;
    if (!v.is_boolean()) {
      err = KindError(key, "boolean", v);
      return;
    }
    out = v.get<bool>();
  }
  void List(std::string_view key, const Json& v, std::vector<SchemaPtr>& out) {
    if (err) return;
    if (!v.is_array()) {
      err = KindError(key, "array", v);
      return;
    }
    for (const auto& e : v) out.push_back(Sub(key, e));
  }
  void Map(std::string_view key, const Json& v, std::map<std::string, SchemaPtr>& out) {
    if (err) return;
    if (!v.is_object()) {
      err = KindError(key, "object", v);
      return;
    }
    for (const auto& [k, e] : v.items()) out[k] = Sub(key, e);
  }
  void Values(std::string_view key, const Json& v, std::vector<Json>& out) {
    if (err) return;
    if (!v.is_array()) {
      err = KindError(key, "array", v);
      return;
    }
    for (const auto& e : v) out.push_back(e);
  }
  void Strings(std::string_view key, const Json& v, std::vector<std::string>& out) {
    if (err) return;
    if (!v.is_array()) {
      err = KindError(key, "array", v);
      return;
    }
    for (const auto& e : v) {
      if (!e.is_string()) {
        err = KindError(key, "array of strings", v);
        return;
      }
      out.push_back(e.get<std::string>());
    }
  }
};

// Recurses once per level of v, whose depth SchemaFromJson has bounded.
Result<SchemaPtr> ReadSchemaValue(const Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? Schema::New() : Schema::False();
  if (!v.is_object()) {
    return Errorf("jsonschema: a schema must be an object or a boolean, got %s", v.type_name());
  }
  auto s = Schema::New();
  Reader r;
  for (const auto& [k, e] : v.items()) {
    if (k == "$schema") r.Str(k, e, s->schema);
    else if (k == "$id") r.Str(k, e, s->id);
    else if (k == "$anchor") r.Str(k, e, s->anchor);
    else if (k == "$ref") r.Str(k, e, s->ref);
    else if (k == "$dynamicRef") r.Str(k, e, s->dynamic_ref);
    else if (k == "$defs") r.Map(k, e, s->defs);
    else if (k == "$comment") r.Str(k, e, s->comment);
    else if (k == "allOf") r.List(k, e, s->all_of);
    else if (k == "anyOf") r.List(k, e, s->any_of);
    else if (k == "oneOf") r.List(k, e, s->one_of);
    else if (k == "not") s->not_ = r.Sub(k, e);
    else if (k == "if") s->if_ = r.Sub(k, e);
    else if (k == "then") s->then_ = r.Sub(k, e);
    else if (k == "else") s->else_ = r.Sub(k, e);
    else if (k == "dependentSchemas") r.Map(k, e, s->dependent_schemas);
    else if (k == "prefixItems") r.List(k, e, s->prefix_items);
    else if (k == "items") s->items = r.Sub(k, e);
    else if (k == "contains") s->contains = r.Sub(k, e);
    else if (k == "properties") {
      if (!e.is_object()) {
        if (!r.err) r.err = KindError(k, "object", e);
      } else {
        Properties p;
        for (const auto& [name, ps] : e.items()) p.Set(name, r.Sub(k, ps));
        s->properties = std::move(p);
      }
    } else if (k == "patternProperties") r.Map(k, e, s->pattern_properties);
    else if (k == "additionalProperties") s->additional_properties = r.Sub(k, e);
    else if (k == "propertyNames") s->property_names = r.Sub(k, e);
    else if (k == "type") r.Str(k, e, s->type);
    else if (k == "enum") r.Values(k, e, s->enum_);
    else if (k == "const") s->const_ = e;
    else if (k == "multipleOf") r.Num(k, e, s->multiple_of);
    else if (k == "maximum") r.Num(k, e, s->maximum);
    else if (k == "exclusiveMaximum") r.Num(k, e, s->exclusive_maximum);
    else if (k == "minimum") r.Num(k, e, s->minimum);
    else if (k == "exclusiveMinimum") r.Num(k, e, s->exclusive_minimum);
    else if (k == "maxLength") r.Count(k, e, s->max_length);
    else if (k == "minLength") r.Count(k, e, s->min_length);
    else if (k == "pattern") r.Str(k, e, s->pattern);
    else if (k == "maxItems") r.Count(k, e, s->max_items);
    else if (k == "minItems") r.Count(k, e, s->min_items);
    else if (k == "uniqueItems") r.Bool(k, e, s->unique_items);
    else if (k == "maxContains") r.Count(k, e, s->max_contains);
    else if (k == "minContains") r.Count(k, e, s->min_contains);
    else if (k == "maxProperties") r.Count(k, e, s->max_properties);
    else if (k == "minProperties") r.Count(k, e, s->min_properties);
    else if (k == "required") r.Strings(k, e, s->required);
    else if (k == "dependentRequired") {
      if (!e.is_object()) {
        if (!r.err) r.err = KindError(k, "object", e);
      } else {
        for (const auto& [name, l] : e.items()) r.Strings(k, l, s->dependent_required[name]);
      }
    } else if (k == "format") r.Str(k, e, s->format);
    else if (k == "contentEncoding") r.Str(k, e, s->content_encoding);
    else if (k == "contentMediaType") r.Str(k, e, s->content_media_type);
    else if (k == "contentSchema") s->content_schema = r.Sub(k, e);
    else if (k == "title") r.Str(k, e, s->title);
    else if (k == "description") r.Str(k, e, s->description);
    else if (k == "default") s->default_ = e;
    else if (k == "deprecated") r.Bool(k, e, s->deprecated);
    else if (k == "readOnly") r.Bool(k, e, s->read_only);
    else if (k == "writeOnly") r.Bool(k, e, s->write_only);
    else if (k == "examples") r.Values(k, e, s->examples);
    // Any other keyword has no slot and is dropped.
    if (r.err) return r.err;
  }
  return s;
}

}  // namespace

Result<SchemaPtr> SchemaFromJson(const Json& v) {
  if (json::DeeperThan(v, json::kMaxDepth)) {
    return Errorf("jsonschema: schema nests deeper than %d levels", json::kMaxDepth);
  }
  return ReadSchemaValue(v);
}

Result<SchemaPtr> ReadSchema(std::string_view text) {
  Result<Json> v = json::Parse(text);
  if (!v.ok()) return Errorf("jsonschema: %w", v.error());
  return SchemaFromJson(*v);
}

}  // namespace hov::jsonschema
