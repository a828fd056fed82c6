// The JSON and text encodings of schema messages as the program's files and peers use them.
#pragma once

#include <string>
#include <string_view>

#include "base/errors/errors.h"

namespace google::protobuf {
class Message;
}  // namespace google::protobuf

namespace hov::schema {

enum class JsonReadMode {
  // Unknown fields are dropped, and an enum value name the schema lacks leaves the field
  // unset: user-edited configuration survives a program that is older than the file.
  kLenient,
  // An unknown field or enum value name is an error.
  kStrict,
};

// Parses `json` into `out` (cleared first). On error `out` holds no partial result.
Error ReadJson(std::string_view json, google::protobuf::Message* out, JsonReadMode mode);

// The form of the JSON files the program writes: multi-line, lower camel case field names,
// enum values by name (a number the enum does not define is written as the number), default
// values left out.
Result<std::string> WriteJsonFile(const google::protobuf::Message& msg);

// Compact single-line JSON with the same naming rules, for request bodies.
Result<std::string> WriteJsonCompact(const google::protobuf::Message& msg);

// Parses text format (the application state file and the conversation annotations file) into
// `out` (cleared first). Unknown fields are dropped; an enum value name the schema lacks fails
// the whole parse, so a stored name never silently turns into the default. The error names
// the line and column. On error `out` holds no partial result.
Error ReadText(std::string_view text, google::protobuf::Message* out);

// Text format, multi-line, as the state files are written.
std::string WriteText(const google::protobuf::Message& msg);

// One-line text rendering for log lines; not a stable format.
std::string ShortText(const google::protobuf::Message& msg);

}  // namespace hov::schema
