#pragma once

// Byte-level UTF-8 decoding with the exact acceptance rules the truncation and
// encoding helpers rely on: overlong forms, surrogates and code points above
// U+10FFFF are invalid, and an invalid or incomplete sequence decodes as
// U+FFFD with width 1 so callers can step over it one byte at a time.

#include <cstddef>
#include <string>
#include <string_view>

namespace hov::utils::utf8 {

inline constexpr char32_t kRuneError = 0xFFFD;

struct Decoded {
  char32_t rune;
  size_t size;  // bytes consumed; 0 only for empty input
};

// Decodes the first character of s.
Decoded DecodeRune(std::string_view s);
// Decodes the last character of s.
Decoded DecodeLastRune(std::string_view s);
// Whether s is entirely valid UTF-8.
bool Valid(std::string_view s);
// s with every maximal run of invalid bytes replaced by `replacement`.
std::string ToValid(std::string_view s, std::string_view replacement);
// Appends the UTF-8 encoding of r (U+FFFD for invalid code points).
void AppendRune(std::string& out, char32_t r);

}  // namespace hov::utils::utf8
