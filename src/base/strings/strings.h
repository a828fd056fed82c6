// Text helpers shared by the whole program.
//
// The rule: for ASCII-only work use Abseil directly (absl::AsciiStrToLower, absl::ascii_tolower,
// absl::ascii_isspace, absl::StripAsciiWhitespace, absl::EqualsIgnoreCase, absl::StartsWith,
// absl::StrSplit ...). This package adds only what differs from Abseil:
//   - std::string_view forms of the ASCII case mappings (Debian's Abseil has its own
//     absl::string_view, so every caller would otherwise convert by hand);
//   - Unicode white space as the platform's character tables define it (IsSpace), and the
//     trimming and splitting built on it (TrimSpace, Fields);
//   - Unicode lower-casing and comparison under simple case folding (ToLower, EqualFold).
//
// Text is UTF-8. An invalid byte reads as U+FFFD, one byte at a time (base/utf8's rule), so it
// is never white space.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hov::strings {

// ASCII 'A'-'Z' mapped to 'a'-'z' (and back); every other byte, including those of multi-byte
// characters, unchanged.
std::string ToLowerASCII(std::string_view s);
std::string ToUpperASCII(std::string_view s);

// Whether a and b are equal once ASCII letters are folded to one case; other bytes must match.
bool EqualFoldASCII(std::string_view a, std::string_view b);

// Unicode white space: '\t', '\n', '\v', '\f', '\r', ' ', U+0085 (NEL), U+00A0 (NBSP) and the
// other characters of the White_Space property (U+1680, U+2000-U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000).
bool IsSpace(char32_t r);

// s without leading and trailing Unicode white space. Trimming stops at an invalid byte.
std::string_view TrimSpace(std::string_view s);

// The runs of s between runs of Unicode white space; none when s is empty or all space.
std::vector<std::string_view> Fields(std::string_view s);

// s with every character mapped to its simple Unicode lower case (one character to one, no
// context rules). Invalid bytes come out as U+FFFD; text that is all ASCII is mapped bytewise.
std::string ToLower(std::string_view s);

// Whether a and b, read as UTF-8, are equal under simple Unicode case folding: "Go" and "GO",
// "ſ" and "S", "K" (Kelvin sign) and "k" compare equal; an invalid byte reads as U+FFFD.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace hov::strings
