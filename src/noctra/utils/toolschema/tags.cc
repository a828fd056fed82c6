#include "noctra/utils/toolschema/tags.h"

#include <cctype>
#include <cstdint>
#include <utility>

#include "base/json/parse.h"
#include "base/record/tags.h"

#include "base/strconv/strconv.h"

namespace hov::noctra::utils {

namespace {

// JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJSONNumber(std::string_view s) {
  size_t i = 0;
  auto digits = [&] {
    size_t start = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    return i > start;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == s.size();
}

bool ParseCount(std::string_view s, std::optional<uint64_t>& out) {
  Result<uint64_t> v = strconv::ParseUint(s, 10, 64);
  if (!v.ok()) return false;
  out = *v;
  return true;
}

void ApplyTyped(jsonschema::Schema& t, std::string_view name, std::string_view value) {
  const std::string& type = t.type;
  if (type == "string") {
    if (name == "enum") t.enum_.emplace_back(std::string(value));
    else if (name == "minLength") ParseCount(value, t.min_length);
    else if (name == "maxLength") ParseCount(value, t.max_length);
    else if (name == "pattern") t.pattern = value;
    else if (name == "format") t.format = value;
  } else if (type == "integer" || type == "number") {
    if (!IsJSONNumber(value)) return;
    std::string v(value);
    if (name == "enum") {
      if (type == "integer") {
        if (Result<int64_t> i = strconv::ParseInt(value, 10, 64); i.ok()) t.enum_.emplace_back(*i);
      } else {
        // A number too large for a double ("1e999") has no value and is ignored.
        if (Result<json::Value> n = json::Parse(v); n.ok()) t.enum_.push_back(*std::move(n));
      }
    } else if (name == "minimum") {
      t.minimum = v;
    } else if (name == "maximum") {
      t.maximum = v;
    } else if (name == "exclusiveMinimum") {
      t.exclusive_minimum = v;
    } else if (name == "exclusiveMaximum") {
      t.exclusive_maximum = v;
    } else if (name == "multipleOf") {
      t.multiple_of = v;
    }
  } else if (type == "boolean") {
    if (name == "default" && (value == "true" || value == "false")) t.default_ = value == "true";
  }
}

}  // namespace

FieldTags ParseFieldTags(std::string_view tag) {
  FieldTags out;
  record::ForEachTag(tag, [&](std::string_view key, std::string value) {
    if (key == "jsonschema") out.keywords = std::move(value);
    else if (key == "jsonschema_description") out.description = std::move(value);
    else if (key == "attribution") out.attribution = value == "true";
    else if (key == "embedded") out.embedded = value == "true";
    else if (key == "private") out.is_private = value == "true";
  });
  return out;
}

std::vector<std::string> SplitKeywordList(std::string_view list) {
  std::vector<std::string> items;
  if (list.empty()) return items;
  std::string cur;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == '\\' && i + 1 < list.size() && list[i + 1] == ',') {
      cur.push_back(',');
      ++i;
    } else if (list[i] == ',') {
      items.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(list[i]);
    }
  }
  items.push_back(std::move(cur));
  return items;
}

bool KeywordListExcludes(std::string_view list) {
  auto items = SplitKeywordList(list);
  return !items.empty() && items[0] == "-";
}

bool KeywordListRequires(std::string_view list) {
  for (const auto& item : SplitKeywordList(list)) {
    if (item == "required") return true;
  }
  return false;
}

void ApplyFieldAnnotations(jsonschema::Schema& s, const FieldTags& tags) {
  if (!tags.description.empty()) s.description = tags.description;
  auto items = SplitKeywordList(tags.keywords);
  std::vector<std::pair<std::string_view, std::string_view>> typed;
  for (const auto& item : items) {
    size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    std::string_view name = std::string_view(item).substr(0, eq);
    std::string_view value = std::string_view(item).substr(eq + 1);
    if (name == "description") s.description = value;
    else if (name == "type") s.type = value;
    else typed.emplace_back(name, value);
  }
  for (const auto& [name, value] : typed) {
    if (s.type == "array") {
      if (name == "minItems") ParseCount(value, s.min_items);
      else if (name == "maxItems") ParseCount(value, s.max_items);
      else if (name == "uniqueItems") s.unique_items = value == "true";
      else if (s.items) ApplyTyped(*s.items, name, value);
    } else {
      ApplyTyped(s, name, value);
    }
  }
}

}  // namespace hov::noctra::utils
