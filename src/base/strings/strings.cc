#include "base/strings/strings.h"

#include <unicode/uchar.h>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "base/utf8/utf8.h"

namespace hov::strings {
namespace {

absl::string_view AsAbsl(std::string_view s) { return absl::string_view(s.data(), s.size()); }

bool IsASCII(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

char32_t SimpleFold(char32_t r) {
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(r), U_FOLD_CASE_DEFAULT));
}

}  // namespace

std::string ToLowerASCII(std::string_view s) { return absl::AsciiStrToLower(AsAbsl(s)); }

std::string ToUpperASCII(std::string_view s) { return absl::AsciiStrToUpper(AsAbsl(s)); }

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  return absl::EqualsIgnoreCase(AsAbsl(a), AsAbsl(b));
}

bool IsSpace(char32_t r) {
  if (r < 0x100) {
    switch (r) {
      case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0:
        return true;
      default:
        return false;
    }
  }
  switch (r) {
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    utf8::Decoded d = utf8::DecodeRune(s);
    if (utf8::IsInvalid(d) || !IsSpace(d.rune)) break;
    s.remove_prefix(d.size);
  }
  while (!s.empty()) {
    utf8::Decoded d = utf8::DecodeLastRune(s);
    if (utf8::IsInvalid(d) || !IsSpace(d.rune)) break;
    s.remove_suffix(d.size);
  }
  return s;
}

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = std::string_view::npos;  // where the current field began, if inside one
  for (size_t i = 0; i < s.size();) {
    utf8::Decoded d = utf8::DecodeRune(s.substr(i));
    const bool space = !utf8::IsInvalid(d) && IsSpace(d.rune);
    if (space && start != std::string_view::npos) {
      out.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += d.size;
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

std::string ToLower(std::string_view s) {
  if (IsASCII(s)) return ToLowerASCII(s);
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    utf8::Decoded d = utf8::DecodeRune(s);
    s.remove_prefix(d.size);
    if (d.rune < 0x80) {
      out.push_back(absl::ascii_tolower(static_cast<unsigned char>(d.rune)));
    } else {
      utf8::AppendRune(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(d.rune))));
    }
  }
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    utf8::Decoded da = utf8::DecodeRune(a);
    utf8::Decoded db = utf8::DecodeRune(b);
    a.remove_prefix(da.size);
    b.remove_prefix(db.size);
    if (da.rune == db.rune) continue;
    if (SimpleFold(da.rune) != SimpleFold(db.rune)) return false;
  }
  return a.empty() && b.empty();
}

}  // namespace hov::strings
