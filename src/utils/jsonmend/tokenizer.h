#pragma once

// A streaming JSON tokenizer that reads one token at a time and tells an end
// of input (plain, or inside a string, number or literal) from a syntax error.
// Colons and commas are checked but are not tokens. Mending partial model
// output depends on that distinction, which whole-document parsers hide.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors/errors.h"

namespace hov::utils {

struct JsonToken {
  enum class Kind { kDelim, kString, kNumber, kBool, kNull };
  Kind kind;
  char delim = 0;        // '{', '}', '[' or ']' for kDelim
  std::string_view raw;  // the token's text as written (strings with quotes)
};

class JsonTokenizer {
 public:
  explicit JsonTokenizer(std::string_view input) : in_(input) {}

  // The next token. At the end of the input the error is ErrEOF, or
  // ErrUnexpectedEOF when the input stops inside a value; any other error is
  // a syntax error whose text names the offending character.
  Result<JsonToken> Next();

  // Whether another element follows in the current array or object.
  bool More();

 private:
  enum class State {
    kTopValue, kArrayStart, kArrayValue, kArrayComma,
    kObjectStart, kObjectKey, kObjectColon, kObjectValue, kObjectComma,
  };

  bool Peek(char* c);
  bool ValueAllowed() const;
  void ValueEnd();
  Error TokenError(char c) const;
  Result<JsonToken> ReadScalar();
  Error ScanString(size_t* pos) const;
  Error ScanNumber(size_t* pos) const;
  Error ScanLiteral(size_t* pos, std::string_view word) const;

  std::string_view in_;
  size_t pos_ = 0;
  State state_ = State::kTopValue;
  std::vector<State> stack_;
};

// The value of a complete JSON string token (quotes included in raw), with
// escapes resolved; lone surrogates become U+FFFD.
std::string DecodeJsonString(std::string_view raw);

// The text of a character in Go's syntax-error style ('x', '\n', '\'').
std::string QuoteJsonChar(char c);

}  // namespace hov::utils
