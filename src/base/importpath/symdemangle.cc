#include "base/importpath/symdemangle.h"

#include <cstdint>
#include <optional>

#include "base/utf8/utf8.h"

namespace hov::symdemangle {
namespace {

constexpr std::string_view kV3Prefix = "velmar3_1";
constexpr std::string_view kV2Prefix = "velmar3..z2f";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A hexadecimal number that must fit a signed 32-bit integer, with an optional sign, as the
// toolchain's own decoder reads the digits of an escape.
std::optional<int32_t> ParseHex32(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    v = v * 16 + d;
    if (v > int64_t{1} << 32) return std::nullopt;
  }
  if (neg) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

// Appends a code point as UTF-8; values that are no valid character become U+FFFD.
void AppendRune(std::string& out, int64_t r) {
  utf8::AppendRune(out, r < 0 || r > utf8::kMaxRune ? utf8::kRuneError : static_cast<char32_t>(r));
}

char FixedV3Escape(char e) {
  switch (e) {
    case '_': return '_';
    case '0': return '.';
    case '1': return '/';
    case '2': return '*';
    case '3': return ',';
    case '4': return '{';
    case '5': return '}';
    case '6': return '[';
    case '7': return ']';
    case '8': return '(';
    case '9': return ')';
    case 'a': return '"';
    case 'b': return ' ';
    case 'c': return ';';
    default: return 0;
  }
}

}  // namespace

std::string DemanglePackagePath(std::string_view text) {
  if (text.starts_with(kV3Prefix)) return V3Demangle(text);
  if (text.starts_with(kV2Prefix)) return V2Demangle(text);
  std::string out(text);
  for (char& c : out) {
    if (c == '_') c = '/';
  }
  return out;
}

std::string V3Demangle(std::string_view text) {
  if (text.find('_') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '_') {
      out.push_back(text[i++]);
      continue;
    }
    if (i + 1 >= text.size()) return std::string(text);
    char e = text[i + 1];
    if (char r = FixedV3Escape(e); r != 0) {
      out.push_back(r);
      i += 2;
      continue;
    }
    size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : e == 'U' ? 8 : 0;
    if (digits == 0 || i + 2 + digits > text.size()) return std::string(text);
    auto v = ParseHex32(text.substr(i + 2, digits));
    if (!v) return std::string(text);
    AppendRune(out, *v);
    i += 2 + digits;
  }
  return out;
}

std::string V2Demangle(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "..") == 0 && i + 2 < text.size()) {
      char e = text[i + 2];
      size_t digits = e == 'z' ? 2 : e == 'u' ? 4 : e == 'U' ? 8 : 0;
      if (digits != 0 && i + 3 + digits <= text.size()) {
        auto v = ParseHex32(text.substr(i + 3, digits));
        if (!v || *v == 0xFFFD) return std::string(text);
        AppendRune(out, *v);
        i += 3 + digits;
        continue;
      }
    }
    // Each byte stands for the character of that code, so bytes above 127 widen to UTF-8.
    AppendRune(out, static_cast<unsigned char>(text[i]));
    ++i;
  }
  return out;
}

}  // namespace hov::symdemangle
