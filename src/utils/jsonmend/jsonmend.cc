#include "utils/jsonmend/jsonmend.h"

#include <google/protobuf/message.h>
#include <google/protobuf/util/json_util.h>

#include "absl/strings/str_cat.h"
#include "utils/jsonmend/tokenizer.h"

namespace hov::utils {
namespace {

struct MendResult {
  int tokens = 0;
  std::string text;
  Error err;
};

MendResult MendingPass(std::string_view text) {
  MendResult r;
  JsonTokenizer tok(text);
  scopeStack stack;
  while (true) {
    Result<JsonToken> t = tok.Next();
    if (!t.ok()) {
      if (Is(t.error(), ErrEOF) || Is(t.error(), ErrUnexpectedEOF)) break;
      r.err = errors::WithStack(t.error());
      return r;
    }
    ++r.tokens;
    if (t->kind != JsonToken::Kind::kDelim) continue;
    if (t->delim == '{' || t->delim == '[') {
      stack.Push(t->delim);
    } else {
      stack.Pop();
    }
  }
  r.text = std::string(text) + stack.GetReverse();
  return r;
}

// Whether text is exactly one JSON object (surrounding white space allowed).
bool IsCompleteObject(std::string_view text) {
  JsonTokenizer tok(text);
  Result<JsonToken> first = tok.Next();
  if (!first.ok() || first->kind != JsonToken::Kind::kDelim || first->delim != '{') return false;
  int depth = 1;
  while (depth > 0) {
    Result<JsonToken> t = tok.Next();
    if (!t.ok()) return false;
    if (t->kind != JsonToken::Kind::kDelim) continue;
    depth += (t->delim == '{' || t->delim == '[') ? 1 : -1;
  }
  Result<JsonToken> after = tok.Next();
  return !after.ok() && Is(after.error(), ErrEOF);
}

Error SkipValue(JsonTokenizer& tok) {
  HOV_ASSIGN_OR_RETURN(JsonToken t, tok.Next());
  if (t.kind != JsonToken::Kind::kDelim) return Error();
  // An opening delimiter: skip the elements (keys are scalars), then the closer.
  while (tok.More()) HOV_RETURN_IF_ERROR(SkipValue(tok));
  HOV_ASSIGN_OR_RETURN(JsonToken close, tok.Next());
  (void)close;
  return Error();
}

// JSON that may reach an HTML page escapes these as six-character sequences.
void EscapeHTMLSensitive(std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < s.size() && s[i + 1] == '\x80' &&
               (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
      out += s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  s.swap(out);
}

}  // namespace

std::string scopeStack::GetReverse() {
  std::string out;
  out.reserve(scopes_.size());
  for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) out.push_back(*it == '{' ? '}' : ']');
  scopes_.clear();
  return out;
}

Result<std::string> MendPartialJson(std::string_view text) {
  if (text.empty()) return std::string("{}");
  if (IsCompleteObject(text)) return std::string(text);
  // Pass A assumes the text stops inside a string and closes it first.
  MendResult a = MendingPass(std::string(text) + "\"");
  MendResult b = MendingPass(text);
  if (!a.err && a.tokens > b.tokens) return std::move(a.text);
  if (!b.err) return std::move(b.text);
  return errors::WithStack(b.err);
}

Result<std::vector<std::string>> GetTopLevelKeysOrdered(std::string_view text) {
  JsonTokenizer tok(text);
  Result<JsonToken> first = tok.Next();
  if (!first.ok()) return errors::WithStack(first.error());
  if (first->kind != JsonToken::Kind::kDelim || first->delim != '{') {
    return New("expected JSON object to start with '{'");
  }
  std::vector<std::string> keys;
  while (tok.More()) {
    Result<JsonToken> key = tok.Next();
    if (!key.ok()) return errors::WithStack(key.error());
    std::string_view raw = key->raw;
    // Keys are strings; the stored text keeps its quotes and escapes, which a
    // JSON string decoder resolves.
    std::string decoded;
    if (key->kind == JsonToken::Kind::kString) {
      decoded = DecodeJsonString(raw);
    } else {
      decoded = std::string(raw);
    }
    keys.push_back(std::move(decoded));
    if (Error err = SkipValue(tok)) return errors::WithStack(err);
  }
  Result<JsonToken> close = tok.Next();
  if (!close.ok()) return errors::WithStack(close.error());
  return keys;
}

Result<std::string> MarshalSliceOfProtos(std::span<const google::protobuf::Message* const> msgs) {
  std::string out = "[";
  google::protobuf::util::JsonPrintOptions options;
  for (size_t i = 0; i < msgs.size(); ++i) {
    std::string json;
    auto status = google::protobuf::util::MessageToJsonString(*msgs[i], &json, options);
    if (!status.ok()) return errors::WithStack(New(std::string(status.message())));
    if (i > 0) out += ",\n";
    out += json;
  }
  out += "]";
  EscapeHTMLSensitive(out);
  return out;
}

}  // namespace hov::utils
