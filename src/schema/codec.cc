#include "schema/codec.h"

#include <algorithm>

#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/json_util.h>

#include "base/json/parse.h"

namespace hov::schema {
namespace {

namespace pb = google::protobuf;

// Keeps the first error with its position; warnings (the skipped unknown fields) are expected
// and not worth a log line each.
class FirstErrorCollector : public pb::io::ErrorCollector {
 public:
  void AddError(int line, pb::io::ColumnNumber column, const std::string& message) override {
    if (!has_error_) {
      has_error_ = true;
      // The parser counts from 0; editors count from 1.
      line_ = line + 1;
      column_ = column + 1;
      message_ = message;
    }
  }
  void AddWarning(int, pb::io::ColumnNumber, const std::string&) override {}

  bool has_error() const { return has_error_; }
  int line() const { return line_; }
  int column() const { return column_; }
  const std::string& message() const { return message_; }

 private:
  bool has_error_ = false;
  int line_ = 0;
  int column_ = 0;
  std::string message_;
};

// The parser reports a bad enum value name at the token after it, which may be on a later
// line; the value itself ends at the last non-blank character before that position.
int LineOfPrecedingToken(std::string_view text, int line, int column) {
  size_t offset = 0;
  for (int l = 1; l < line && offset < text.size(); ++l) {
    size_t nl = text.find('\n', offset);
    if (nl == std::string_view::npos) break;
    offset = nl + 1;
  }
  offset = std::min(text.size(), offset + static_cast<size_t>(column - 1));
  while (offset > 0 && (text[offset - 1] == ' ' || text[offset - 1] == '\t' ||
                        text[offset - 1] == '\n' || text[offset - 1] == '\r')) {
    --offset;
  }
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + offset, '\n'));
}

// Whether the text nests messages or lists more than max_depth deep. libprotobuf's text reader
// recurses once per level, also where it skips an unknown field, so deep input is refused
// before it is read. Strings and comments are skipped; the walk is linear.
bool TextNestsDeeperThan(std::string_view text, int max_depth) {
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      for (++i; i < text.size() && text[i] != c && text[i] != '\n'; ++i) {
        if (text[i] == '\\') ++i;
      }
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '{' || c == '<' || c == '[') {
      if (++depth > max_depth) return true;
    } else if (c == '}' || c == '>' || c == ']') {
      --depth;
    }
  }
  return false;
}

Result<std::string> WriteJson(const pb::Message& msg, bool multi_line) {
  pb::util::JsonPrintOptions options;
  options.add_whitespace = multi_line;
  std::string out;
  pb::util::Status status = pb::util::MessageToJsonString(msg, &out, options);
  if (!status.ok()) {
    return Errorf("encode %s as JSON: %s", msg.GetDescriptor()->full_name(),
                  std::string(status.message()));
  }
  return out;
}

}  // namespace

Error ReadJson(std::string_view json, pb::Message* out, JsonReadMode mode) {
  out->Clear();
  pb::util::JsonParseOptions options;
  options.ignore_unknown_fields = mode == JsonReadMode::kLenient;
  pb::util::Status status =
      pb::util::JsonStringToMessage(pb::StringPiece(json.data(), json.size()), out, options);
  if (!status.ok()) {
    out->Clear();
    return Errorf("decode %s from JSON: %s", out->GetDescriptor()->full_name(),
                  std::string(status.message()));
  }
  return Error();
}

Result<std::string> WriteJsonFile(const pb::Message& msg) { return WriteJson(msg, true); }

Result<std::string> WriteJsonCompact(const pb::Message& msg) { return WriteJson(msg, false); }

Error ReadText(std::string_view text, pb::Message* out) {
  out->Clear();
  if (TextNestsDeeperThan(text, json::kMaxDepth)) {
    return Errorf("decode %s from text: nesting deeper than %d levels",
                  out->GetDescriptor()->full_name(), json::kMaxDepth);
  }
  FirstErrorCollector errors;
  pb::TextFormat::Parser parser;
  parser.SetRecursionLimit(json::kMaxDepth);
  parser.AllowUnknownField(true);
  parser.RecordErrorsTo(&errors);
  if (!parser.ParseFromString(std::string(text), out)) {
    out->Clear();
    if (errors.has_error()) {
      int line = errors.line();
      if (errors.message().starts_with("Unknown enumeration value")) {
        line = LineOfPrecedingToken(text, errors.line(), errors.column());
        return Errorf("decode %s from text: line %d: %s", out->GetDescriptor()->full_name(),
                      line, errors.message());
      }
      return Errorf("decode %s from text: line %d, column %d: %s",
                    out->GetDescriptor()->full_name(), line, errors.column(),
                    errors.message());
    }
    return Errorf("decode %s from text: invalid input", out->GetDescriptor()->full_name());
  }
  return Error();
}

std::string WriteText(const pb::Message& msg) {
  std::string out;
  pb::TextFormat::PrintToString(msg, &out);
  return out;
}

std::string ShortText(const pb::Message& msg) { return msg.ShortDebugString(); }

}  // namespace hov::schema
