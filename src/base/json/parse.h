// Reading JSON text: the program's one way in from text to a JSON value.
//
//   Result<json::Value> doc = json::Parse(text);                        // document order kept
//   Result<nlohmann::json> sorted = json::Parse<nlohmann::json>(text);   // keys in byte order
//   json::Parse(settings, {.comments = true, .trailing_commas = true}); // hand-edited files
//
// Text from a model, a file or a peer is hostile, so parsing is linear in the size of the text
// and nesting is bounded: arrays and objects deeper than `max_depth` are refused before any
// deeper value is built (code that walks values recursively relies on the bound). The library's
// exceptions never leave this package; every failure is one SyntaxError.
//
// Which value type: json::Value (nlohmann::ordered_json) keeps object members in the order
// written, which decoding records needs (a later key wins) and which texts shown to people
// keep; nlohmann::json sorts members by key, which the program's compact form prints anyway.
// Repeated keys keep the first key's place and the last key's value in both.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/errors/errors.h"
#include "base/json/json.h"

namespace hov::json {

// The deepest nesting Parse accepts by default: far beyond any real document, far below what
// recursive walks of a value can take on a thread's stack.
inline constexpr int kMaxDepth = 1000;

struct ParseOptions {
  // "//" line comments and "/* */" block comments count as white space.
  bool comments = false;
  // A comma may follow the last element of an array or object.
  bool trailing_commas = false;
  // Arrays and objects may nest this many levels; the outermost one is the first level.
  int max_depth = kMaxDepth;
};

// A text that is not one well-formed JSON value. The message is "json: <what> at byte <n>",
// where n counts the bytes read when the problem was found.
class SyntaxError : public ErrorNode {
 public:
  SyntaxError(std::string what, size_t offset) : What(std::move(what)), Offset(offset) {}
  std::string Message() const override;

  const std::string What;
  const size_t Offset;
};

// The value of `text`, which must hold exactly one JSON value (white space around it allowed).
// J is json::Value or nlohmann::json.
template <class J = Value>
Result<J> Parse(std::string_view text, const ParseOptions& options = {});

extern template Result<Value> Parse<Value>(std::string_view, const ParseOptions&);
extern template Result<nlohmann::json> Parse<nlohmann::json>(std::string_view,
                                                             const ParseOptions&);

// Whether Parse would accept `text`, without building the value; the error Parse would give.
Error Validate(std::string_view text, const ParseOptions& options = {});

// One member of an object text with its value exactly as written.
struct RawMember {
  std::string key;         // decoded
  std::string_view value;  // points into the text
};

// The members of the JSON object `text` in written order, each value as the text spells it
// (numbers keep every digit, strings their escapes). "null" has no members; any other value
// that is not an object fails with "json: cannot unmarshal <kind> into object members".
Result<std::vector<RawMember>> RawMembers(std::string_view text);

}  // namespace hov::json
