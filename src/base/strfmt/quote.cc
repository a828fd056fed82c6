// Go's strconv quoting and unicode.IsPrint (from ICU's general categories).
#include <unicode/uchar.h>

#include "base/strfmt/strfmt.h"
#include "base/utf8/utf8.h"

namespace hov::strfmt {
namespace {
constexpr char kHex[] = "0123456789abcdef";

void AppendEscapedRune(std::string& out, char32_t r, char quote, bool ascii_only) {
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out.push_back('\\');
    utf8::AppendRune(out, r);
    return;
  }
  if (ascii_only) {
    if (r < 0x80 && IsPrint(r)) {
      out.push_back(static_cast<char>(r));
      return;
    }
  } else if (IsPrint(r)) {
    utf8::AppendRune(out, r);
    return;
  }
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    out.push_back(kHex[(r >> 4) & 0xF]);
    out.push_back(kHex[r & 0xF]);
    return;
  }
  if (!utf8::ValidRune(r)) r = 0xFFFD;
  if (r < 0x10000) {
    out += "\\u";
    for (int s = 12; s >= 0; s -= 4) out.push_back(kHex[(r >> s) & 0xF]);
  } else {
    out += "\\U";
    for (int s = 28; s >= 0; s -= 4) out.push_back(kHex[(r >> s) & 0xF]);
  }
}
}  // namespace

bool IsPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  if (r <= 0xFF) return r >= 0xA1 && r != 0xAD;
  if (r > utf8::kMaxRune) return false;
  constexpr uint32_t kMask = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK;
  return (U_GET_GC_MASK(static_cast<UChar32>(r)) & kMask) != 0;
}

void AppendQuote(std::string& out, std::string_view s, char quote, bool ascii_only) {
  out.push_back(quote);
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      // Fast path for the common printable ASCII case.
      if (b >= 0x20 && b < 0x7F && b != static_cast<unsigned char>(quote) && b != '\\') {
        out.push_back(static_cast<char>(b));
      } else {
        AppendEscapedRune(out, b, quote, ascii_only);
      }
      ++i;
      continue;
    }
    auto d = utf8::DecodeRune(s.substr(i));
    if (utf8::IsInvalid(d)) {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
      ++i;
      continue;
    }
    AppendEscapedRune(out, d.rune, quote, ascii_only);
    i += d.size;
  }
  out.push_back(quote);
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  AppendQuote(out, s, '"', false);
  return out;
}

std::string QuoteToASCII(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  AppendQuote(out, s, '"', true);
  return out;
}

std::string QuoteRune(char32_t r) {
  if (!utf8::ValidRune(r)) r = utf8::kRuneError;
  std::string rs;
  utf8::AppendRune(rs, r);
  std::string out;
  AppendQuote(out, rs, '\'', false);
  return out;
}

bool CanBackquote(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto d = utf8::DecodeRune(s.substr(i));
    i += d.size;
    if (d.size > 1) {
      if (d.rune == 0xFEFF) return false;
      continue;
    }
    if (d.rune == utf8::kRuneError) return false;
    if ((d.rune < ' ' && d.rune != '\t') || d.rune == '`' || d.rune == 0x7F) return false;
  }
  return true;
}

}  // namespace hov::strfmt
