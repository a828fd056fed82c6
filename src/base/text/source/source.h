// Text edits (a range of a text and its replacement) and the kinds of source tokens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/text/offset/offset.h"

namespace hov::strfmt {
class State;
}

namespace hov::source {

struct Edit : offset::Range {
  std::string Replacement;

  // An insertion into an empty range is not empty.
  bool Empty() const { return Range::Empty() && Replacement.empty(); }
  // The range's text, "=>", then the replacement quoted: (4, 4)=>"x"
  std::string String() const;

  friend bool operator==(const Edit&, const Edit&) = default;
};

enum class TokenKind : uint8_t {
  kOther = 0,
  kIdentifier = 1,
  kKeyword = 2,
  kPunctuation = 3,
  kBlockComment = 4,
  kLineComment = 5,
  kLiteral = 6,
  kInvalidToken = 7,
};

// "Other", "Identifier", ...; the number for a value outside the table.
std::string TokenKindName(TokenKind k);
void FormatValue(strfmt::State& s, const TokenKind& k, char verb);

}  // namespace hov::source
