#include "utils/jsonmend/jsonmend.h"

#include <google/protobuf/message.h>
#include <google/protobuf/util/json_util.h>

#include "absl/strings/str_cat.h"
#include "base/json/json.h"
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
  ScopeStack stack;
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

// Skips one value. Nesting is counted, not recursed into: the text comes from a model and may
// open brackets a million levels deep.
Error SkipValue(JsonTokenizer& tok) {
  HOV_ASSIGN_OR_RETURN(JsonToken t, tok.Next());
  if (t.kind != JsonToken::Kind::kDelim) return Error();
  // After an opening delimiter: elements (keys are scalars) while More(), then the closer.
  for (size_t depth = 1; depth > 0;) {
    HOV_ASSIGN_OR_RETURN(JsonToken e, tok.Next());
    if (e.kind != JsonToken::Kind::kDelim) continue;
    if (e.delim == '{' || e.delim == '[') {
      ++depth;
    } else {
      --depth;
    }
  }
  return Error();
}

}  // namespace

std::string ScopeStack::GetReverse() {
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
  // The list may reach an HTML page.
  return json::HTMLEscape(out);
}

}  // namespace hov::utils
