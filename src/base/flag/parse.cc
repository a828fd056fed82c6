#include "base/flag/parse.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace hov::flag::parse {
namespace {

char Lower(char c) { return static_cast<char>(c | 0x20); }

// Underscores must separate digits: none first or last, none doubled, a base prefix counts as a
// digit.
bool UnderscoreOK(std::string_view s) {
  char saw = '^';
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
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && Lower(c) >= 'a' && Lower(c) <= 'f')) {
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

// Unsigned part with base detection; `s0` is the whole text for the underscore check.
Status ParseUnsigned(std::string_view s, uint64_t* out) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  *out = 0;
  if (s.empty()) return Status::kSyntax;
  std::string_view s0 = s;
  unsigned base = 10;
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
  const uint64_t cutoff = kMax / base + 1;
  bool underscores = false;
  uint64_t n = 0;
  for (char c : s) {
    unsigned d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
      d = Lower(c) - 'a' + 10;
    } else {
      return Status::kSyntax;
    }
    if (d >= base) return Status::kSyntax;
    if (n >= cutoff) {
      *out = kMax;
      return Status::kRange;
    }
    n *= base;
    uint64_t n1 = n + d;
    if (n1 < n) {
      *out = kMax;
      return Status::kRange;
    }
    n = n1;
  }
  if (underscores && !UnderscoreOK(s0)) return Status::kSyntax;
  *out = n;
  return Status::kOk;
}

void AppendQuotedForDuration(std::string& out, std::string_view s) {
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

std::string InvalidDuration(std::string_view orig) {
  std::string e = "time: invalid duration ";
  AppendQuotedForDuration(e, orig);
  return e;
}

uint64_t UnitNanos(std::string_view u) {
  if (u == "ns") return 1;
  if (u == "us" || u == "\u00b5s" || u == "\u03bcs") return 1000;
  if (u == "ms") return 1000000;
  if (u == "s") return 1000000000;
  if (u == "m") return 60ull * 1000000000;
  if (u == "h") return 3600ull * 1000000000;
  return 0;
}

}  // namespace

Status ParseBool(std::string_view s, bool* out) {
  *out = false;
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") {
    *out = true;
    return Status::kOk;
  }
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") {
    return Status::kOk;
  }
  return Status::kSyntax;
}

Status ParseUint(std::string_view s, uint64_t* out) { return ParseUnsigned(s, out); }

Status ParseInt(std::string_view s, int64_t* out) {
  *out = 0;
  if (s.empty()) return Status::kSyntax;
  bool neg = false;
  if (s[0] == '+') {
    s.remove_prefix(1);
  } else if (s[0] == '-') {
    neg = true;
    s.remove_prefix(1);
  }
  uint64_t un;
  Status st = ParseUnsigned(s, &un);
  if (st == Status::kSyntax) return st;
  constexpr uint64_t kCutoff = uint64_t{1} << 63;
  if (!neg && un >= kCutoff) {
    *out = std::numeric_limits<int64_t>::max();
    return Status::kRange;
  }
  if (neg && un > kCutoff) {
    *out = std::numeric_limits<int64_t>::min();
    return Status::kRange;
  }
  *out = neg ? static_cast<int64_t>(0 - un) : static_cast<int64_t>(un);
  return Status::kOk;
}

Status ParseFloat(std::string_view s, double* out) {
  *out = 0;
  if (s.empty()) return Status::kSyntax;
  std::string_view body = s;
  bool neg = false;
  if (body[0] == '+' || body[0] == '-') {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  auto ieq = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (Lower(a[i]) != b[i]) return false;
    }
    return true;
  };
  if (ieq(body, "inf") || ieq(body, "infinity")) {
    *out = neg ? -INFINITY : INFINITY;
    return Status::kOk;
  }
  if (ieq(body, "nan")) {
    *out = NAN;
    return Status::kOk;
  }
  std::string digits;
  bool hex = body.size() > 2 && body[0] == '0' && Lower(body[1]) == 'x';
  if (body.find('_') != std::string_view::npos) {
    // Separators are allowed only with a base prefix, as for integers.
    if (!hex || !UnderscoreOK(body)) return Status::kSyntax;
    for (char c : body) {
      if (c != '_') digits.push_back(c);
    }
    body = digits;
  }
  if (hex) body.remove_prefix(2);
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) return Status::kSyntax;
  double v = 0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), v,
                                   hex ? std::chars_format::hex : std::chars_format::general);
  if (ptr != body.data() + body.size() || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
    return Status::kSyntax;
  }
  if (hex && body.find_first_of("pP") == std::string_view::npos) {
    return Status::kSyntax;  // a hexadecimal mantissa needs a binary exponent
  }
  if (ec == std::errc::result_out_of_range) {
    // Overflow reads as an infinity, underflow as zero; both report the range.
    bool tiny = std::fabs(v) < 1;
    *out = tiny ? 0.0 : (neg ? -INFINITY : INFINITY);
    if (tiny && neg) *out = -0.0;
    return Status::kRange;
  }
  *out = neg ? -v : v;
  return Status::kOk;
}

bool ParseDuration(std::string_view s, int64_t* nanos, std::string* err) {
  *nanos = 0;
  std::string_view orig = s;
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return true;
  if (s.empty()) {
    *err = InvalidDuration(orig);
    return false;
  }
  uint64_t d = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) {
      *err = InvalidDuration(orig);
      return false;
    }
    // Integer part.
    uint64_t v = 0;
    size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      if (v > kLimit / 10) {
        *err = InvalidDuration(orig);
        return false;
      }
      v = v * 10 + static_cast<uint64_t>(s[i] - '0');
      if (v > kLimit) {
        *err = InvalidDuration(orig);
        return false;
      }
    }
    bool pre = i != 0;
    s.remove_prefix(i);
    // Fraction; digits past what fits are dropped.
    uint64_t f = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t j = 0;
      bool overflow = false;
      for (; j < s.size() && s[j] >= '0' && s[j] <= '9'; ++j) {
        if (overflow) continue;
        if (f > (kLimit - 1) / 10) {
          overflow = true;
          continue;
        }
        uint64_t y = f * 10 + static_cast<uint64_t>(s[j] - '0');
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
    if (!pre && !post) {
      *err = InvalidDuration(orig);
      return false;
    }
    size_t u = 0;
    while (u < s.size() && !(s[u] == '.' || (s[u] >= '0' && s[u] <= '9'))) ++u;
    if (u == 0) {
      *err = "time: missing unit in duration ";
      AppendQuotedForDuration(*err, orig);
      return false;
    }
    std::string_view unit_text = s.substr(0, u);
    s.remove_prefix(u);
    uint64_t unit = UnitNanos(unit_text);
    if (unit == 0) {
      *err = "time: unknown unit ";
      AppendQuotedForDuration(*err, unit_text);
      *err += " in duration ";
      AppendQuotedForDuration(*err, orig);
      return false;
    }
    if (v > kLimit / unit) {
      *err = InvalidDuration(orig);
      return false;
    }
    v *= unit;
    if (f > 0) {
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > kLimit) {
        *err = InvalidDuration(orig);
        return false;
      }
    }
    d += v;
    if (d > kLimit) {
      *err = InvalidDuration(orig);
      return false;
    }
  }
  if (neg) {
    *nanos = static_cast<int64_t>(0 - d);
    return true;
  }
  if (d > kLimit - 1) {
    *err = InvalidDuration(orig);
    return false;
  }
  *nanos = static_cast<int64_t>(d);
  return true;
}

std::string FormatFloat(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // Shortest round-trip digits in scientific form: "-d.ddde±XX".
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, end - buf);
  bool neg = sci.starts_with('-');
  if (neg) sci.remove_prefix(1);
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exp = 0;
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
  std::string out = neg ? "-" : "";
  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += exp < 0 ? "e-" : "e+";
    int a = exp < 0 ? -exp : exp;
    if (a < 10) out += '0';
    out += std::to_string(a);
    return out;
  }
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
    return out;
  }
  size_t int_len = static_cast<size_t>(exp) + 1;
  if (digits.size() <= int_len) {
    out += digits;
    out.append(int_len - digits.size(), '0');
  } else {
    out.append(digits, 0, int_len);
    out += '.';
    out.append(digits, int_len);
  }
  return out;
}

}  // namespace hov::flag::parse
