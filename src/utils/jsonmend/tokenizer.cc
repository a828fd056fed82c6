#include "utils/jsonmend/tokenizer.h"

#include <string>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "base/utf8/utf8.h"

namespace hov::utils {
namespace {

bool IsJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

Error Syntax(char c, std::string_view context) {
  return New("invalid character " + QuoteJsonChar(c) + std::string(context));
}

}  // namespace

std::string QuoteJsonChar(char c) {
  switch (c) {
    case '\'': return "'\\''";
    case '"': return "'\"'";
    case '\\': return "'\\\\'";
    case '\n': return "'\\n'";
    case '\r': return "'\\r'";
    case '\t': return "'\\t'";
    case '\a': return "'\\a'";
    case '\b': return "'\\b'";
    case '\f': return "'\\f'";
    case '\v': return "'\\v'";
    default: break;
  }
  unsigned char u = static_cast<unsigned char>(c);
  if (u < 0x20 || u == 0x7F) return absl::StrFormat("'\\x%02x'", u);
  if (u >= 0x80) {
    // A lone byte reads as the Latin-1 character of that number.
    if (u < 0xA0 || u == 0xAD) return absl::StrFormat("'\\u%04x'", u);
    return absl::StrCat("'", std::string{static_cast<char>(0xC0 | (u >> 6)),
                                         static_cast<char>(0x80 | (u & 0x3F))}, "'");
  }
  return absl::StrCat("'", std::string(1, c), "'");
}

std::string DecodeJsonString(std::string_view raw) {
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') raw = raw.substr(1, raw.size() - 2);
  std::string out;
  out.reserve(raw.size());
  auto hex4 = [&](size_t at) -> int32_t {
    if (at + 4 > raw.size()) return -1;
    int32_t v = 0;
    for (size_t k = at; k < at + 4; ++k) {
      char h = raw[k];
      int d = IsDigit(h) ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                                     : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  };
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c != '\\' || i + 1 >= raw.size()) {
      out.push_back(c);
      continue;
    }
    char e = raw[++i];
    switch (e) {
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        int32_t r = hex4(i + 1);
        if (r < 0) {
          out.push_back(e);
          break;
        }
        i += 4;
        if (r >= 0xD800 && r < 0xDC00 && i + 6 < raw.size() && raw[i + 1] == '\\' &&
            raw[i + 2] == 'u') {
          int32_t lo = hex4(i + 3);
          if (lo >= 0xDC00 && lo < 0xE000) {
            r = 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00);
            i += 6;
          }
        }
        utf8::AppendRune(out, static_cast<char32_t>(r));
        break;
      }
      default: out.push_back(e);
    }
  }
  return out;
}

bool JsonTokenizer::Peek(char* c) {
  while (pos_ < in_.size() && IsJSONSpace(in_[pos_])) ++pos_;
  if (pos_ >= in_.size()) return false;
  *c = in_[pos_];
  return true;
}

bool JsonTokenizer::ValueAllowed() const {
  return state_ == State::kTopValue || state_ == State::kArrayStart ||
         state_ == State::kArrayValue || state_ == State::kObjectValue;
}

void JsonTokenizer::ValueEnd() {
  if (state_ == State::kArrayStart || state_ == State::kArrayValue) {
    state_ = State::kArrayComma;
  } else if (state_ == State::kObjectValue) {
    state_ = State::kObjectComma;
  }
}

Error JsonTokenizer::TokenError(char c) const {
  switch (state_) {
    case State::kTopValue:
    case State::kArrayStart:
    case State::kArrayValue:
    case State::kObjectValue:
      return Syntax(c, " looking for beginning of value");
    case State::kArrayComma: return Syntax(c, " after array element");
    case State::kObjectKey: return Syntax(c, " looking for beginning of object key string");
    case State::kObjectColon: return Syntax(c, " after object key");
    case State::kObjectComma: return Syntax(c, " after object key:value pair");
    case State::kObjectStart: break;
  }
  return Syntax(c, "");
}

bool JsonTokenizer::More() {
  char c;
  return Peek(&c) && c != ']' && c != '}';
}

Result<JsonToken> JsonTokenizer::Next() {
  char c;
  while (true) {
    if (!Peek(&c)) return ErrEOF;
    switch (c) {
      case '[':
      case '{':
        if (!ValueAllowed()) return TokenError(c);
        ++pos_;
        stack_.push_back(state_);
        state_ = c == '[' ? State::kArrayStart : State::kObjectStart;
        return JsonToken{JsonToken::Kind::kDelim, c, in_.substr(pos_ - 1, 1)};
      case ']':
      case '}': {
        bool ok = c == ']' ? (state_ == State::kArrayStart || state_ == State::kArrayComma)
                           : (state_ == State::kObjectStart || state_ == State::kObjectComma);
        if (!ok) return TokenError(c);
        ++pos_;
        state_ = stack_.back();
        stack_.pop_back();
        ValueEnd();
        return JsonToken{JsonToken::Kind::kDelim, c, in_.substr(pos_ - 1, 1)};
      }
      case ':':
        if (state_ != State::kObjectColon) return TokenError(c);
        ++pos_;
        state_ = State::kObjectValue;
        continue;
      case ',':
        if (state_ == State::kArrayComma) {
          state_ = State::kArrayValue;
        } else if (state_ == State::kObjectComma) {
          state_ = State::kObjectKey;
        } else {
          return TokenError(c);
        }
        ++pos_;
        continue;
      case '"':
        if (state_ == State::kObjectStart || state_ == State::kObjectKey) {
          HOV_ASSIGN_OR_RETURN(JsonToken key, ReadScalar());
          state_ = State::kObjectColon;
          return key;
        }
        [[fallthrough]];
      default: {
        if (!ValueAllowed()) return TokenError(c);
        HOV_ASSIGN_OR_RETURN(JsonToken value, ReadScalar());
        ValueEnd();
        return value;
      }
    }
  }
}

Result<JsonToken> JsonTokenizer::ReadScalar() {
  size_t start = pos_;
  size_t end = pos_;
  JsonToken::Kind kind;
  Error err;
  char c = in_[pos_];
  if (c == '"') {
    kind = JsonToken::Kind::kString;
    err = ScanString(&end);
  } else if (c == '-' || IsDigit(c)) {
    kind = JsonToken::Kind::kNumber;
    err = ScanNumber(&end);
  } else if (c == 't') {
    kind = JsonToken::Kind::kBool;
    err = ScanLiteral(&end, "true");
  } else if (c == 'f') {
    kind = JsonToken::Kind::kBool;
    err = ScanLiteral(&end, "false");
  } else if (c == 'n') {
    kind = JsonToken::Kind::kNull;
    err = ScanLiteral(&end, "null");
  } else {
    return Syntax(c, " looking for beginning of value");
  }
  if (err) return err;
  pos_ = end;
  return JsonToken{kind, 0, in_.substr(start, end - start)};
}

Error JsonTokenizer::ScanString(size_t* pos) const {
  size_t i = *pos + 1;
  while (i < in_.size()) {
    char c = in_[i];
    if (c == '"') {
      *pos = i + 1;
      return Error();
    }
    if (c == '\\') {
      if (++i >= in_.size()) return ErrUnexpectedEOF;
      char e = in_[i];
      if (e == 'u') {
        for (int k = 0; k < 4; ++k) {
          if (++i >= in_.size()) return ErrUnexpectedEOF;
          if (!IsHex(in_[i])) return Syntax(in_[i], " in \\u hexadecimal character escape");
        }
      } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
        return Syntax(e, " in string escape code");
      }
      ++i;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x20) return Syntax(c, " in string literal");
    ++i;
  }
  return ErrUnexpectedEOF;
}

Error JsonTokenizer::ScanNumber(size_t* pos) const {
  size_t i = *pos;
  auto at_end = [&] { return i >= in_.size(); };
  if (in_[i] == '-') {
    ++i;
    if (at_end()) return ErrUnexpectedEOF;
    if (!IsDigit(in_[i])) return Syntax(in_[i], " in numeric literal");
  }
  if (in_[i] == '0') {
    ++i;
  } else {
    while (!at_end() && IsDigit(in_[i])) ++i;
  }
  if (!at_end() && in_[i] == '.') {
    ++i;
    if (at_end()) return ErrUnexpectedEOF;
    if (!IsDigit(in_[i])) return Syntax(in_[i], " after decimal point in numeric literal");
    while (!at_end() && IsDigit(in_[i])) ++i;
  }
  if (!at_end() && (in_[i] == 'e' || in_[i] == 'E')) {
    ++i;
    if (!at_end() && (in_[i] == '+' || in_[i] == '-')) ++i;
    if (at_end()) return ErrUnexpectedEOF;
    if (!IsDigit(in_[i])) return Syntax(in_[i], " in exponent of numeric literal");
    while (!at_end() && IsDigit(in_[i])) ++i;
  }
  *pos = i;
  return Error();
}

Error JsonTokenizer::ScanLiteral(size_t* pos, std::string_view word) const {
  size_t i = *pos;
  for (size_t k = 0; k < word.size(); ++k, ++i) {
    if (i >= in_.size()) return ErrUnexpectedEOF;
    if (in_[i] != word[k]) {
      return Syntax(in_[i], " in literal " + std::string(word) + " (expecting " +
                                         QuoteJsonChar(word[k]) + ")");
    }
  }
  *pos = i;
  return Error();
}

}  // namespace hov::utils
