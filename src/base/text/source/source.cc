#include "base/text/source/source.h"

#include <array>

#include "base/strfmt/strfmt.h"

namespace hov::source {

std::string Edit::String() const { return Sprintf("%v=>%q", Range::String(), Replacement); }

std::string TokenKindName(TokenKind k) {
  static constexpr std::array<std::string_view, 8> kNames = {
      "Other",        "Identifier",  "Keyword", "Punctuation",
      "BlockComment", "LineComment", "Literal", "InvalidToken"};
  const auto i = static_cast<size_t>(k);
  if (i < kNames.size()) return std::string(kNames[i]);
  return Sprintf("TokenKind(%d)", static_cast<int>(i));
}

void FormatValue(strfmt::State& s, const TokenKind& k, char verb) {
  const auto v = static_cast<unsigned char>(verb);
  if (verb == 'd' || verb == 'x' || verb == 'X') {  // numbers print as numbers, as for any enum
    const int n = static_cast<int>(k);
    strfmt::MakeArg<int>(n).vtable->format(s, &n, v);
    return;
  }
  const std::string name = TokenKindName(k);
  strfmt::MakeArg<std::string>(name).vtable->format(s, &name, v);
}

}  // namespace hov::source
