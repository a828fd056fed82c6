#include "noctra/utils/textnorm.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <vector>

#include "absl/strings/ascii.h"
#include "base/strfmt/strfmt.h"
#include "base/utf8/utf8.h"

namespace hov::noctra::utils {

namespace {

bool IsGraphic(char32_t r) {
  constexpr uint32_t kMask =
      U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK | U_GC_ZS_MASK;
  return (U_GET_GC_MASK(static_cast<UChar32>(r)) & kMask) != 0;
}

bool IsWhiteSpace(char32_t r) {
  return u_hasBinaryProperty(static_cast<UChar32>(r), UCHAR_WHITE_SPACE) != 0;
}

UScriptCode ScriptOf(char32_t r) {
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode s = uscript_getScript(static_cast<UChar32>(r), &status);
  return U_FAILURE(status) ? USCRIPT_INVALID_CODE : s;
}

// Tatweel, the vowel marks and superscript alef: Arabic by use, though the script table files
// them under the inherited and common scripts.
bool IsArabicExtra(char32_t r) {
  return r == 0x0640 || (r >= 0x064B && r <= 0x065F) || r == 0x0670;
}

bool IsHebrewRune(char32_t r) { return ScriptOf(r) == USCRIPT_HEBREW; }

bool IsArabicRune(char32_t r) { return IsArabicExtra(r) || ScriptOf(r) == USCRIPT_ARABIC; }

bool IsWordRune(char32_t r) {
  return (U_GET_GC_MASK(static_cast<UChar32>(r)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0 ||
         IsArabicExtra(r);
}

bool HasBothHebrewAndArabic(std::string_view text) {
  bool hebrew = false, arabic = false;
  while (!text.empty()) {
    const utf8::Decoded d = utf8::DecodeRune(text);
    text.remove_prefix(d.size);
    if (d.rune < 0x0590) continue;  // both scripts start above U+058F
    hebrew = hebrew || IsHebrewRune(d.rune);
    arabic = arabic || IsArabicRune(d.rune);
    if (hebrew && arabic) return true;
  }
  return false;
}

// mapArabicRuneToHebrew: 0 when the letter has no Hebrew counterpart.
char32_t MapArabicRuneToHebrew(char32_t r, bool final) {
  switch (r) {
    case 0x0621: case 0x0622: case 0x0623: case 0x0625: case 0x0627: case 0x0649: return 0x05D0;
    case 0x0628: return 0x05D1;
    case 0x062C: return 0x05D2;
    case 0x062F: case 0x0630: return 0x05D3;
    case 0x0629: case 0x0647: return 0x05D4;
    case 0x0624: case 0x0648: return 0x05D5;
    case 0x0632: return 0x05D6;
    case 0x062D: case 0x062E: return 0x05D7;
    case 0x0637: case 0x0638: return 0x05D8;
    case 0x0626: case 0x064A: return 0x05D9;
    case 0x0643: return final ? 0x05DA : 0x05DB;
    case 0x0644: return 0x05DC;
    case 0x0645: return final ? 0x05DD : 0x05DE;
    case 0x0646: return final ? 0x05DF : 0x05E0;
    case 0x0633: return 0x05E1;
    case 0x0639: case 0x063A: return 0x05E2;
    case 0x0641: return final ? 0x05E3 : 0x05E4;
    case 0x0635: case 0x0636: return final ? 0x05E5 : 0x05E6;
    case 0x0642: return 0x05E7;
    case 0x0631: return 0x05E8;
    case 0x0634: return 0x05E9;
    case 0x062A: case 0x062B: return 0x05EA;
    default: return 0;
  }
}

void NormalizeTokenIfMixedScript(const std::vector<char32_t>& token, std::string* out) {
  bool hebrew = false, arabic = false;
  for (char32_t r : token) {
    hebrew = hebrew || IsHebrewRune(r);
    arabic = arabic || IsArabicRune(r);
  }
  if (!hebrew || !arabic) {
    for (char32_t r : token) utf8::AppendRune(*out, r);
    return;
  }
  std::vector<char32_t> rs;
  rs.reserve(token.size());
  for (char32_t r : token) {
    if (!IsArabicExtra(r)) rs.push_back(r);
  }
  const size_t n = rs.size();
  for (size_t l = 0; l < n; ++l) {
    const char32_t r = rs[l];
    if (!IsArabicRune(r)) {
      utf8::AppendRune(*out, r);
      continue;
    }
    if (l + 3 == n && r == 0x064A && rs[l + 1] == 0x0627 && rs[l + 2] == 0x062A) {
      out->append("יות");
      return;
    }
    if (l + 2 == n && l > 0 && r == 0x0627 && rs[l + 1] == 0x062A) {
      const bool plural = IsHebrewRune(rs[l - 1]) ||
                          (l >= 2 && rs[l - 2] == 0x0648 && rs[l - 1] == 0x0646);
      out->append(plural ? "ות" : "ת");
      return;
    }
    const char32_t h = MapArabicRuneToHebrew(r, l + 1 == n);
    utf8::AppendRune(*out, h != 0 ? h : r);
  }
}

}  // namespace

std::string RemoveInvisibleUnicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const utf8::Decoded d = utf8::DecodeRune(text);
    if (d.rune < 0x80) {
      const auto c = static_cast<unsigned char>(text[0]);
      if ((c >= 0x20 && c < 0x7F) || (c >= '\t' && c <= '\r')) out.push_back(text[0]);
    } else if (IsGraphic(d.rune) || IsWhiteSpace(d.rune)) {
      if (utf8::IsInvalid(d)) {
        utf8::AppendRune(out, utf8::kRuneError);
      } else {
        out.append(text.substr(0, d.size));
      }
    }
    text.remove_prefix(d.size);
  }
  return out;
}

std::string ToSnakeCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_run = false;
  // Non-ASCII bytes are outside the kept set, so working on bytes gives the same runs as
  // working on characters.
  for (const char c : text) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (keep) {
      out.push_back(absl::ascii_tolower(static_cast<unsigned char>(c)));
      in_run = false;
    } else if (!in_run) {
      out.push_back('_');
      in_run = true;
    }
  }
  const size_t b = out.find_first_not_of('_');
  if (b == std::string::npos) return "";
  const size_t e = out.find_last_not_of('_');
  return out.substr(b, e - b + 1);
}

std::string InsertLineNumbers(std::string_view text, int start_line) {
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 8);
  int64_t number = static_cast<int64_t>(start_line) + 1;
  while (true) {
    const size_t nl = text.find('\n');
    const std::string_view line = nl == std::string_view::npos ? text : text.substr(0, nl);
    out += Sprintf("%d: %s", number++, line);
    if (nl == std::string_view::npos) break;
    out.push_back('\n');
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::string OrConstraints(std::span<const std::string> constraints) {
  if (constraints.empty()) return "";
  if (constraints.size() == 1) return constraints[0];
  std::string out = "(";
  for (size_t i = 0; i < constraints.size(); ++i) {
    if (i > 0) out += " OR ";
    out += constraints[i];
  }
  out += ")";
  return out;
}

std::string NormalizeMixedHebrewArabicTokens(std::string_view text) {
  if (!HasBothHebrewAndArabic(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::vector<char32_t> token;
  while (!text.empty()) {
    const utf8::Decoded d = utf8::DecodeRune(text);
    if (IsWordRune(d.rune)) {
      token.push_back(d.rune);
    } else {
      if (!token.empty()) {
        NormalizeTokenIfMixedScript(token, &out);
        token.clear();
      }
      out.append(text.substr(0, d.size));
    }
    text.remove_prefix(d.size);
  }
  if (!token.empty()) NormalizeTokenIfMixedScript(token, &out);
  return out;
}

}  // namespace hov::noctra::utils
