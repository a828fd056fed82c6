#include "base/strconv/strconv.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

#include "base/errors/os_errors.h"
#include "base/errors/sentinels.h"

namespace hov::strconv {
namespace {

constexpr char kParseInt[] = "ParseInt";
constexpr char kParseUint[] = "ParseUint";
constexpr char kParseFloat[] = "ParseFloat";

char Lower(char c) { return static_cast<char>(c | 0x20); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

Error NumErr(const char* func, std::string_view text, Error why) {
  return NewNumError(func, std::string(text), std::move(why));
}

// Whether the underscores in s (a whole number, sign and prefix included) only separate digits:
// none first or last, none doubled, none beside a non-digit; a base prefix counts as a digit.
bool UnderscoreOK(std::string_view s) {
  char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! anything else
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (IsDigit(c) || (hex && Lower(c) >= 'a' && Lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// "inf", "infinity" (optionally signed) and "nan", letters of any case; nullopt otherwise.
std::optional<double> Special(std::string_view s) {
  auto equal_fold = [](std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (Lower(a[i]) != lower[i]) return false;
    }
    return true;
  };
  if (equal_fold(s, "nan")) return std::numeric_limits<double>::quiet_NaN();
  double sign = 1;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    if (s[0] == '-') sign = -1;
    s.remove_prefix(1);
  }
  if (equal_fold(s, "inf") || equal_fold(s, "infinity")) {
    return sign * std::numeric_limits<double>::infinity();
  }
  return std::nullopt;
}

// A float literal checked against the grammar, with its parts for the conversion.
struct FloatText {
  bool neg = false;
  bool hex = false;
  std::string digits;    // mantissa and exponent without sign, prefix or underscores
  int64_t magnitude = 0;  // rough power of the base (2 for hex) of the value; sign decides
                          // between overflow and underflow
};

// Reads [+-]? (0x)? digits with one optional '.', then an exponent (e for decimal, p required
// for hexadecimal), underscores allowed only between digits. nullopt on a syntax error.
std::optional<FloatText> ReadFloat(std::string_view s) {
  FloatText f;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    f.neg = s[i] == '-';
    ++i;
  }
  if (i + 2 < s.size() && s[i] == '0' && Lower(s[i + 1]) == 'x') {
    f.hex = true;
    i += 2;
  }
  bool underscores = false, saw_dot = false, saw_digits = false;
  int64_t digits_before_dot = 0, first_nonzero = -1, ndigits = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '_') {
      underscores = true;
      continue;
    }
    if (c == '.') {
      if (saw_dot) break;
      saw_dot = true;
      digits_before_dot = ndigits;
      f.digits.push_back(c);
      continue;
    }
    if (!IsDigit(c) && !(f.hex && Lower(c) >= 'a' && Lower(c) <= 'f')) break;
    saw_digits = true;
    if (c != '0' && first_nonzero < 0) first_nonzero = ndigits;
    ++ndigits;
    f.digits.push_back(c);
  }
  if (!saw_digits) return std::nullopt;
  if (!saw_dot) digits_before_dot = ndigits;
  int64_t exp = 0;
  if (i < s.size() && Lower(s[i]) == (f.hex ? 'p' : 'e')) {
    f.digits.push_back(s[i]);
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) f.digits.push_back(s[i++]);
    if (i >= s.size() || !IsDigit(s[i])) return std::nullopt;
    const bool exp_neg = f.digits.back() == '-';
    for (; i < s.size() && (IsDigit(s[i]) || s[i] == '_'); ++i) {
      if (s[i] == '_') {
        underscores = true;
        continue;
      }
      f.digits.push_back(s[i]);
      if (exp < 100000) exp = exp * 10 + (s[i] - '0');  // past this the value is 0 or inf anyway
    }
    if (exp_neg) exp = -exp;
  } else if (f.hex) {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  if (underscores && !UnderscoreOK(s)) return std::nullopt;
  if (first_nonzero >= 0) f.magnitude = (digits_before_dot - first_nonzero) * (f.hex ? 4 : 1) + exp;
  return f;
}

template <class T>
Parsed<double> ConvertFloat(std::string_view text, const FloatText& f) {
  T v{};
  const char* begin = f.digits.data();
  const char* end = begin + f.digits.size();
  auto [ptr, ec] =
      std::from_chars(begin, end, v, f.hex ? std::chars_format::hex : std::chars_format::general);
  const double sign = f.neg ? -1.0 : 1.0;
  if (ec == std::errc::result_out_of_range) {
    if (f.magnitude > 0) {
      return {sign * std::numeric_limits<double>::infinity(), NumErr(kParseFloat, text, ErrRange)};
    }
    return {sign * 0.0, Error()};  // below the smallest denormal: zero, as rounding gives
  }
  if (ec != std::errc() || ptr != end) return {0, NumErr(kParseFloat, text, ErrSyntax)};
  return {sign * static_cast<double>(v), Error()};
}

// Go's time package quoting: printable ASCII as is (with " and \ escaped), other bytes \xNN.
void AppendDurationQuote(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (unsigned char c : s) {
    if (c >= 0x80 || c < ' ') {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    } else {
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
}

Error InvalidDuration(std::string_view text) {
  std::string msg = "time: invalid duration ";
  AppendDurationQuote(msg, text);
  return New(msg);
}

uint64_t UnitNanos(std::string_view unit) {
  if (unit == "ns") return 1;
  if (unit == "us" || unit == "\u00b5s" || unit == "\u03bcs") return 1000;
  if (unit == "ms") return 1000000;
  if (unit == "s") return 1000000000;
  if (unit == "m") return 60ull * 1000000000;
  if (unit == "h") return 3600ull * 1000000000;
  return 0;
}

}  // namespace

Parsed<uint64_t> ParseUintValue(std::string_view text, int base, int bit_size) {
  constexpr uint64_t kMaxUint64 = std::numeric_limits<uint64_t>::max();
  if (text.empty()) return {0, NumErr(kParseUint, text, ErrSyntax)};
  const bool base0 = base == 0;
  std::string_view s = text;
  if (base0) {
    base = 10;
    if (s[0] == '0') {
      if (s.size() >= 3 && Lower(s[1]) == 'b') {
        base = 2;
        s.remove_prefix(2);
      } else if (s.size() >= 3 && Lower(s[1]) == 'o') {
        base = 8;
        s.remove_prefix(2);
      } else if (s.size() >= 3 && Lower(s[1]) == 'x') {
        base = 16;
        s.remove_prefix(2);
      } else {
        base = 8;
        s.remove_prefix(1);
      }
    }
  } else if (base < 2 || base > 36) {
    return {0, NumErr(kParseUint, text, Errorf("invalid base %d", base))};
  }
  if (bit_size == 0) {
    bit_size = 64;
  } else if (bit_size < 0 || bit_size > 64) {
    return {0, NumErr(kParseUint, text, Errorf("invalid bit size %d", bit_size))};
  }
  // The smallest number that overflows once multiplied by the base.
  const uint64_t cutoff = kMaxUint64 / static_cast<uint64_t>(base) + 1;
  const uint64_t max_value = bit_size == 64 ? kMaxUint64 : (uint64_t{1} << bit_size) - 1;
  bool underscores = false;
  uint64_t n = 0;
  for (char c : s) {
    unsigned d;
    if (c == '_' && base0) {
      underscores = true;
      continue;
    } else if (IsDigit(c)) {
      d = static_cast<unsigned>(c - '0');
    } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
      d = static_cast<unsigned>(Lower(c) - 'a' + 10);
    } else {
      return {0, NumErr(kParseUint, text, ErrSyntax)};
    }
    if (d >= static_cast<unsigned>(base)) return {0, NumErr(kParseUint, text, ErrSyntax)};
    if (n >= cutoff) return {max_value, NumErr(kParseUint, text, ErrRange)};
    n *= static_cast<uint64_t>(base);
    const uint64_t n1 = n + d;
    if (n1 < n || n1 > max_value) return {max_value, NumErr(kParseUint, text, ErrRange)};
    n = n1;
  }
  if (underscores && !UnderscoreOK(text)) return {0, NumErr(kParseUint, text, ErrSyntax)};
  return {n, Error()};
}

Parsed<int64_t> ParseIntValue(std::string_view text, int base, int bit_size) {
  if (text.empty()) return {0, NumErr(kParseInt, text, ErrSyntax)};
  std::string_view s = text;
  bool neg = false;
  if (s[0] == '+') {
    s.remove_prefix(1);
  } else if (s[0] == '-') {
    neg = true;
    s.remove_prefix(1);
  }
  Parsed<uint64_t> u = ParseUintValue(s, base, bit_size);
  if (u.err && !Is(u.err, ErrRange)) {
    // The same failure, named for this parser and the whole text.
    const auto* num = As<NumError>(u.err);
    return {0, NumErr(kParseInt, text, num != nullptr ? num->Err : u.err)};
  }
  if (bit_size == 0) bit_size = 64;
  const uint64_t cutoff = uint64_t{1} << (bit_size - 1);
  if (!neg && u.value >= cutoff) {
    return {static_cast<int64_t>(cutoff - 1), NumErr(kParseInt, text, ErrRange)};
  }
  if (neg && u.value > cutoff) {
    return {-static_cast<int64_t>(cutoff - 1) - 1, NumErr(kParseInt, text, ErrRange)};
  }
  const int64_t v = neg ? static_cast<int64_t>(0 - u.value) : static_cast<int64_t>(u.value);
  return {v, Error()};
}

Result<int64_t> ParseInt(std::string_view text, int base, int bit_size) {
  Parsed<int64_t> p = ParseIntValue(text, base, bit_size);
  if (p.err) return p.err;
  return p.value;
}

Result<uint64_t> ParseUint(std::string_view text, int base, int bit_size) {
  Parsed<uint64_t> p = ParseUintValue(text, base, bit_size);
  if (p.err) return p.err;
  return p.value;
}

Result<int> Atoi(std::string_view text) {
  // Read as 64 bits first, so trailing junk after many digits is a syntax error exactly when it
  // is one for a 64-bit reader; only then does the narrower int decide the range.
  Parsed<int64_t> p = ParseIntValue(text, 10, 64);
  if (p.err) return NumErr("Atoi", text, As<NumError>(p.err)->Err);
  if (p.value < std::numeric_limits<int>::min() || p.value > std::numeric_limits<int>::max()) {
    return NumErr("Atoi", text, ErrRange);
  }
  return static_cast<int>(p.value);
}

Parsed<double> ParseFloatValue(std::string_view text, int bit_size) {
  if (std::optional<double> special = Special(text)) return {*special, Error()};
  std::optional<FloatText> f = ReadFloat(text);
  if (!f) return {0, NumErr(kParseFloat, text, ErrSyntax)};
  return bit_size == 32 ? ConvertFloat<float>(text, *f) : ConvertFloat<double>(text, *f);
}

Result<double> ParseFloat(std::string_view text, int bit_size) {
  Parsed<double> p = ParseFloatValue(text, bit_size);
  if (p.err) return p.err;
  return p.value;
}

Result<bool> ParseBool(std::string_view text) {
  if (text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" ||
      text == "True") {
    return true;
  }
  if (text == "0" || text == "f" || text == "F" || text == "FALSE" || text == "false" ||
      text == "False") {
    return false;
  }
  return NumErr("ParseBool", text, ErrSyntax);
}

Result<absl::Duration> ParseDuration(std::string_view text) {
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return absl::ZeroDuration();
  if (s.empty()) return InvalidDuration(text);
  uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || IsDigit(s[0]))) return InvalidDuration(text);
    // Whole part.
    uint64_t v = 0;
    size_t i = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
      if (v > kLimit / 10) return InvalidDuration(text);
      v = v * 10 + static_cast<uint64_t>(s[i] - '0');
      if (v > kLimit) return InvalidDuration(text);
    }
    const bool pre = i != 0;
    s.remove_prefix(i);
    // Fraction; digits past what fits are dropped.
    uint64_t f = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t j = 0;
      bool overflow = false;
      for (; j < s.size() && IsDigit(s[j]); ++j) {
        if (overflow) continue;
        if (f > (kLimit - 1) / 10) {
          overflow = true;
          continue;
        }
        const uint64_t y = f * 10 + static_cast<uint64_t>(s[j] - '0');
        if (y > kLimit) {
          overflow = true;
          continue;
        }
        f = y;
        scale *= 10;
      }
      post = j != 0;
      s.remove_prefix(j);
    }
    if (!pre && !post) return InvalidDuration(text);
    size_t u = 0;
    while (u < s.size() && s[u] != '.' && !IsDigit(s[u])) ++u;
    if (u == 0) {
      std::string msg = "time: missing unit in duration ";
      AppendDurationQuote(msg, text);
      return New(msg);
    }
    const std::string_view unit_text = s.substr(0, u);
    s.remove_prefix(u);
    const uint64_t unit = UnitNanos(unit_text);
    if (unit == 0) {
      std::string msg = "time: unknown unit ";
      AppendDurationQuote(msg, unit_text);
      msg += " in duration ";
      AppendDurationQuote(msg, text);
      return New(msg);
    }
    if (v > kLimit / unit) return InvalidDuration(text);
    v *= unit;
    if (f > 0) {
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > kLimit) return InvalidDuration(text);
    }
    total += v;
    if (total > kLimit) return InvalidDuration(text);
  }
  if (neg) return absl::Nanoseconds(static_cast<int64_t>(0 - total));
  if (total > kLimit - 1) return InvalidDuration(text);
  return absl::Nanoseconds(static_cast<int64_t>(total));
}

}  // namespace hov::strconv
