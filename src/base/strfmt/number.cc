// Floating-point text with Go's strconv.FormatFloat rules and fmt's flag handling.
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/strfmt/strfmt.h"

namespace hov::strfmt {
namespace {

// Decimal digits of a float: value = 0.d[0]d[1]... * 10^dp (Go's decimalSlice).
struct Digits {
  char d[800];
  int nd = 0;
  int dp = 0;
};

// Parses std::to_chars scientific output ("d.ddde+XX") into digits, trimming trailing zeros.
void ParseScientific(const char* s, const char* end, Digits& out) {
  out.nd = 0;
  const char* p = s;
  int exp = 0;
  for (; p < end && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') out.d[out.nd++] = *p;
  }
  if (p < end) {
    ++p;
    bool neg = *p == '-';
    ++p;
    for (; p < end; ++p) exp = exp * 10 + (*p - '0');
    if (neg) exp = -exp;
  }
  while (out.nd > 0 && out.d[out.nd - 1] == '0') --out.nd;
  out.dp = out.nd == 0 ? 0 : exp + 1;
}

// Digits rounded to `sig` significant digits (sig < 0: shortest round-trip).
void MakeDigits(double v, int bits, int sig, Digits& out) {
  char buf[1024];
  std::to_chars_result r;
  if (bits == 32) {
    float f = static_cast<float>(v);
    r = sig < 0 ? std::to_chars(buf, buf + sizeof(buf), f, std::chars_format::scientific)
                : std::to_chars(buf, buf + sizeof(buf), f, std::chars_format::scientific,
                                sig - 1);
  } else {
    r = sig < 0 ? std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::scientific)
                : std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::scientific,
                                sig - 1);
  }
  ParseScientific(buf, r.ptr, out);
}

void AppendE(std::string& dst, const Digits& d, int prec, char fmt) {
  dst.push_back(d.nd == 0 ? '0' : d.d[0]);
  if (prec > 0) {
    dst.push_back('.');
    int i = 1;
    int m = std::min(d.nd, prec + 1);
    if (i < m) {
      dst.append(d.d + i, static_cast<size_t>(m - i));
      i = m;
    }
    for (; i <= prec; ++i) dst.push_back('0');
  }
  dst.push_back(fmt);
  int exp = d.dp - 1;
  if (d.nd == 0) exp = 0;
  if (exp < 0) {
    dst.push_back('-');
    exp = -exp;
  } else {
    dst.push_back('+');
  }
  if (exp < 10) {
    dst.push_back('0');
    dst.push_back(static_cast<char>('0' + exp));
  } else if (exp < 100) {
    dst.push_back(static_cast<char>('0' + exp / 10));
    dst.push_back(static_cast<char>('0' + exp % 10));
  } else {
    dst.push_back(static_cast<char>('0' + exp / 100));
    dst.push_back(static_cast<char>('0' + exp / 10 % 10));
    dst.push_back(static_cast<char>('0' + exp % 10));
  }
}

void AppendF(std::string& dst, const Digits& d, int prec) {
  if (d.dp > 0) {
    int m = std::min(d.nd, d.dp);
    dst.append(d.d, static_cast<size_t>(m));
    for (; m < d.dp; ++m) dst.push_back('0');
  } else {
    dst.push_back('0');
  }
  if (prec > 0) {
    dst.push_back('.');
    for (int i = 1; i <= prec; ++i) {
      int j = d.dp + i - 1;
      dst.push_back(j >= 0 && j < d.nd ? d.d[j] : '0');
    }
  }
}

// %b: decimal mantissa "p" binary exponent.
void AppendB(std::string& dst, double v, int bits) {
  uint64_t mant;
  int exp;
  if (bits == 32) {
    float f = static_cast<float>(v);
    uint32_t b;
    std::memcpy(&b, &f, 4);
    exp = static_cast<int>((b >> 23) & 0xFF);
    mant = b & ((1u << 23) - 1);
    if (exp == 0) {
      exp = 1;
    } else {
      mant |= 1u << 23;
    }
    exp += -127 - 23;
  } else {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    exp = static_cast<int>((b >> 52) & 0x7FF);
    mant = b & ((uint64_t{1} << 52) - 1);
    if (exp == 0) {
      exp = 1;
    } else {
      mant |= uint64_t{1} << 52;
    }
    exp += -1023 - 52;
  }
  dst += std::to_string(mant);
  dst.push_back('p');
  if (exp >= 0) dst.push_back('+');
  dst += std::to_string(exp);
}

}  // namespace

// Go's strconv.AppendFloat for fmt in e E f g G b.
void AppendFloat(std::string& dst, double v, char fmt, int prec, int bits) {
  if (bits == 32) v = static_cast<float>(v);
  if (std::isnan(v)) {
    dst += "NaN";
    return;
  }
  if (std::isinf(v)) {
    dst += v > 0 ? "+Inf" : "-Inf";
    return;
  }
  if (std::signbit(v)) dst.push_back('-');
  v = std::fabs(v);
  if (fmt == 'b') {
    AppendB(dst, v, bits);
    return;
  }
  Digits d;
  const bool shortest = prec < 0;
  if (fmt == 'f' || fmt == 'F') {
    if (shortest) {
      MakeDigits(v, bits, -1, d);
      AppendF(dst, d, std::max(d.nd - d.dp, 0));
    } else {
      char buf[400];
      std::to_chars_result r =
          bits == 32 ? std::to_chars(buf, buf + sizeof(buf), static_cast<float>(v),
                                     std::chars_format::fixed, prec)
                     : std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::fixed, prec);
      if (r.ec == std::errc()) {
        dst.append(buf, r.ptr);
      } else {
        // Enormous precision: digits beyond the exact expansion are zeros.
        r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::fixed, 340);
        dst.append(buf, r.ptr);
        dst.append(static_cast<size_t>(prec - 340), '0');
      }
    }
    return;
  }
  if (fmt == 'e' || fmt == 'E') {
    if (shortest) {
      MakeDigits(v, bits, -1, d);
      AppendE(dst, d, d.nd - 1, fmt);
    } else {
      MakeDigits(v, bits, std::min(prec + 1, 780), d);
      AppendE(dst, d, prec, fmt);
    }
    return;
  }
  // 'g' / 'G'
  int eprec = prec;
  if (shortest) {
    MakeDigits(v, bits, -1, d);
    eprec = 6;
    prec = d.nd;
  } else {
    if (prec == 0) prec = 1;
    MakeDigits(v, bits, std::min(prec, 780), d);
    eprec = prec;
    if (eprec > d.nd && d.nd >= d.dp) eprec = d.nd;
  }
  int exp = d.dp - 1;
  if (exp < -4 || exp >= eprec) {
    if (prec > d.nd) prec = d.nd;
    AppendE(dst, d, prec - 1, fmt == 'g' ? 'e' : 'E');
    return;
  }
  if (prec > d.dp) prec = d.nd;
  AppendF(dst, d, std::max(prec - d.dp, 0));
}

std::string FormatFloat(double v, char fmt, int prec, int bits) {
  std::string s;
  AppendFloat(s, v, fmt, prec, bits);
  return s;
}

// Go's fmt.fmtFloat.
static void FmtFloat(State& st, double v, int bits, char verb, int prec) {
  if (st.has_prec) prec = st.prec;
  std::string num = "+";
  AppendFloat(num, v, verb, prec, bits);
  if (num[1] == '-' || num[1] == '+') {
    num.erase(0, 1);
  } else {
    num[0] = '+';
  }
  if (st.space && num[0] == '+' && !st.plus) num[0] = ' ';
  if (num[1] == 'I' || num[1] == 'N') {
    bool old = st.zero;
    st.zero = false;
    if (num[1] == 'N' && !st.space && !st.plus) num.erase(0, 1);
    st.Pad(num);
    st.zero = old;
    return;
  }
  if (st.sharp && verb != 'b') {
    int digits = 0;
    if (verb == 'v' || verb == 'g' || verb == 'G' || verb == 'x') {
      digits = prec;
      if (digits == -1) digits = 6;
    }
    std::string tail;
    bool has_point = false;
    bool saw_nonzero = false;
    for (size_t i = 1; i < num.size(); ++i) {
      char c = num[i];
      if (c == '.') {
        has_point = true;
      } else if (c == 'e' || c == 'E') {
        tail = num.substr(i);
        num.resize(i);
        break;
      } else {
        if (c != '0') saw_nonzero = true;
        if (saw_nonzero) --digits;
      }
    }
    if (!has_point) {
      if (num.size() == 2 && num[1] == '0') --digits;
      num.push_back('.');
    }
    while (digits > 0) {
      num.push_back('0');
      --digits;
    }
    num += tail;
  }
  if (st.plus || num[0] != '+') {
    if (st.zero && !st.minus && st.has_width && st.width > static_cast<int>(num.size())) {
      st.WriteByte(num[0]);
      st.WritePadding(st.width - static_cast<int>(num.size()));
      st.Write(std::string_view(num).substr(1));
      return;
    }
    st.Pad(num);
    return;
  }
  st.Pad(std::string_view(num).substr(1));
}

void State::FormatFloat(double v, int bits, char32_t verb) {
  switch (verb) {
    case 'v':
      FmtFloat(*this, v, bits, 'g', -1);
      break;
    case 'b':
    case 'g':
    case 'G':
      FmtFloat(*this, v, bits, static_cast<char>(verb), -1);
      break;
    case 'f':
    case 'e':
    case 'E':
      FmtFloat(*this, v, bits, static_cast<char>(verb), 6);
      break;
    case 'F':
      FmtFloat(*this, v, bits, 'f', 6);
      break;
    default:
      BadVerb(verb);
  }
}

}  // namespace hov::strfmt
