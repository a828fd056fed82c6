// UTF-8 decoding and encoding with one set of rules for the whole program: overlong forms,
// surrogates and values past U+10FFFF are invalid, and an invalid or incomplete sequence decodes
// as U+FFFD with size 1 so callers step over bad input one byte at a time.
//
// DecodeRune and AppendRune sit in the header: the formatter and the JSON writer call them per
// character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hov::utf8 {

inline constexpr char32_t kRuneError = 0xFFFD;
inline constexpr char32_t kMaxRune = 0x10FFFF;

struct Decoded {
  char32_t rune;
  size_t size;  // bytes consumed; 0 only for empty input
};

// Whether r is a Unicode scalar value (in range and not a surrogate).
inline constexpr bool ValidRune(char32_t r) {
  return r <= kMaxRune && !(r >= 0xD800 && r <= 0xDFFF);
}

// Decodes the first character of s; invalid input gives {kRuneError, 1}.
inline Decoded DecodeRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1};
  // The lead byte fixes the length and the range of the second byte, which is where overlong
  // forms, surrogates and values past the last code point are excluded.
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t r;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    r = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    r = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    r = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {kRuneError, 1};
  }
  if (s.size() < n) return {kRuneError, 1};
  const auto b1 = static_cast<unsigned char>(s[1]);
  if (b1 < lo || b1 > hi) return {kRuneError, 1};
  r = (r << 6) | (b1 & 0x3F);
  for (size_t i = 2; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80 || b > 0xBF) return {kRuneError, 1};
    r = (r << 6) | (b & 0x3F);
  }
  return {r, n};
}

// Whether the first bytes of s are an invalid sequence (as opposed to an encoded U+FFFD).
inline bool IsInvalid(const Decoded& d) { return d.rune == kRuneError && d.size == 1; }

// Appends the UTF-8 form of r (U+FFFD for values that are no valid character).
inline void AppendRune(std::string& out, char32_t r) {
  if (!ValidRune(r)) r = kRuneError;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

// Decodes the last character of s; invalid or incomplete input gives {kRuneError, 1}.
Decoded DecodeLastRune(std::string_view s);
// Whether s is entirely valid UTF-8.
bool Valid(std::string_view s);
// Number of characters, counting each invalid byte as one.
size_t RuneCount(std::string_view s);
// s with every maximal run of invalid bytes replaced by `replacement`.
std::string ToValid(std::string_view s, std::string_view replacement);

}  // namespace hov::utf8
