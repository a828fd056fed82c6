// The program's one JSON text form: compact, object keys of maps sorted, and the characters
// that are unsafe inside HTML ("<", ">", "&") and the JavaScript line terminators U+2028 and
// U+2029 escaped as \u003c \u003e \u0026 \u2028 \u2029. Invalid UTF-8 becomes U+FFFD.
// Numbers print as the shortest text that reads back to the same value, in plain decimal
// unless the magnitude is below 1e-6 or at least 1e21.
//
// Records described with HOV_RECORD marshal field by field in declared order (see marshal.h).
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace hov::json {

// The program's JSON value: objects keep their members in the order written or inserted (see
// parse.h for when to take nlohmann::json, which sorts them).
using Value = nlohmann::ordered_json;

// The two JSON value types of the library that the program uses.
template <class T>
concept ValueType = std::is_same_v<T, Value> || std::is_same_v<T, nlohmann::json>;

// The kind of a value as error texts name it: "object", "array", "string", "bool", "number" or
// "null".
std::string_view KindName(const Value& v);
std::string_view KindName(const nlohmann::json& v);

// Writes v in the form above. Objects of nlohmann::json are already sorted by key; those of
// ordered_json keep their insertion order (records and declared-order objects use that).
// Non-finite numbers cannot be represented and print as null.
std::string Encode(const nlohmann::json& v);
std::string Encode(const nlohmann::ordered_json& v);
void AppendEncoded(std::string& out, const nlohmann::json& v);
void AppendEncoded(std::string& out, const nlohmann::ordered_json& v);

// Appends s as a quoted JSON string with the escapes above.
void AppendQuoted(std::string& out, std::string_view s);
std::string Quote(std::string_view s);

// Escapes "<", ">", "&", U+2028 and U+2029 in a JSON text (\u003c ...) as the encoder does, for
// JSON written by others (protobuf's printer, for one) that may reach a web page. The value the
// text stands for does not change: outside strings those characters cannot occur.
void AppendHTMLEscaped(std::string& out, std::string_view json_text);
std::string HTMLEscape(std::string_view json_text);

// Appends a float64 the way the encoder prints numbers ("1e-7", "100000", "1.5e+21").
void AppendFloat(std::string& out, double v);

// The same object form with an indent: each element on its own line, prefixed by `prefix` and
// indented by `indent` per level; empty objects and arrays stay "{}" and "[]".
std::string EncodeIndent(const nlohmann::ordered_json& v, std::string_view prefix,
                         std::string_view indent);
std::string EncodeIndent(const nlohmann::json& v, std::string_view prefix,
                         std::string_view indent);

// Whether arrays and objects in `value` nest more than `levels` deep (the outermost one is the
// first level). Iterative, so a value built in memory to any depth can be asked before a
// recursive walk takes it; values from Parse are never deeper than kMaxDepth (parse.h).
template <ValueType J>
bool DeeperThan(const J& value, int levels) {
  std::vector<std::pair<const J*, int>> pending = {{&value, 0}};
  while (!pending.empty()) {
    auto [v, depth] = pending.back();
    pending.pop_back();
    if (!v->is_structured()) continue;
    if (depth >= levels) return true;
    for (const auto& e : *v) pending.emplace_back(&e, depth + 1);
  }
  return false;
}

}  // namespace hov::json
