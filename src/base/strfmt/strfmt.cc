#include "base/strfmt/strfmt.h"

#include <cstring>

#include "base/utf8/utf8.h"

namespace hov::strfmt {
namespace {

constexpr std::string_view kLowerDigits = "0123456789abcdefx";
constexpr std::string_view kUpperDigits = "0123456789ABCDEFX";

// Widths and precisions beyond this are treated as malformed, as Go does.
bool TooLarge(int64_t x) { return x > 1000000 || x < -1000000; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Parses a decimal number at s[i..end); returns false when none or too large.
bool ParseNum(std::string_view s, size_t& i, size_t end, int& num) {
  size_t start = i;
  int64_t n = 0;
  while (i < end && IsDigit(s[i])) {
    if (TooLarge(n)) {
      i = end;
      return false;
    }
    n = n * 10 + (s[i] - '0');
    ++i;
  }
  num = static_cast<int>(n);
  return i > start;
}

}  // namespace

void State::WriteRune(char32_t r) { utf8::AppendRune(*out_, r); }

void State::WritePadding(int n) {
  if (n <= 0) return;
  out_->append(static_cast<size_t>(n), zero && !minus ? '0' : ' ');
}

void State::PadBytes(std::string_view s, int runes) {
  if (!has_width || width <= runes) {
    out_->append(s);
    return;
  }
  int pad = width - runes;
  if (!minus) {
    WritePadding(pad);
    out_->append(s);
  } else {
    out_->append(s);
    out_->append(static_cast<size_t>(pad), ' ');
  }
}

void State::Pad(std::string_view s) {
  if (!has_width) {
    out_->append(s);
    return;
  }
  PadBytes(s, static_cast<int>(utf8::RuneCount(s)));
}

// Go's fmt.fmtInteger.
void State::FormatInt(uint64_t u, bool negative, int base, char32_t verb, bool upper) {
  std::string_view digits = upper ? kUpperDigits : kLowerDigits;
  // Enough for 64 binary digits, sign and prefix, plus any requested width/precision.
  size_t cap = 68;
  if (has_width || has_prec) cap = std::max<size_t>(cap, 3 + width + prec);
  char small[80];
  std::string big;
  char* buf = small;
  if (cap > sizeof(small)) {
    big.resize(cap);
    buf = big.data();
  }
  int p = 0;
  if (has_prec) {
    p = prec;
    if (p == 0 && u == 0) {
      bool old = zero;
      zero = false;
      WritePadding(width);
      zero = old;
      return;
    }
  } else if (zero && !minus && has_width) {
    p = width;
    if (negative || plus || space) --p;
  }
  size_t i = cap;
  switch (base) {
    case 10:
      while (u >= 10) {
        buf[--i] = static_cast<char>('0' + u % 10);
        u /= 10;
      }
      break;
    case 16:
      while (u >= 16) {
        buf[--i] = digits[u & 0xF];
        u >>= 4;
      }
      break;
    case 8:
      while (u >= 8) {
        buf[--i] = static_cast<char>('0' + (u & 7));
        u >>= 3;
      }
      break;
    case 2:
      while (u >= 2) {
        buf[--i] = static_cast<char>('0' + (u & 1));
        u >>= 1;
      }
      break;
  }
  buf[--i] = digits[u];
  while (i > 0 && p > static_cast<int>(cap - i)) buf[--i] = '0';
  if (sharp) {
    switch (base) {
      case 2:
        buf[--i] = 'b';
        buf[--i] = '0';
        break;
      case 8:
        if (buf[i] != '0') buf[--i] = '0';
        break;
      case 16:
        buf[--i] = digits[16];
        buf[--i] = '0';
        break;
    }
  }
  if (verb == 'O') {
    buf[--i] = 'o';
    buf[--i] = '0';
  }
  if (negative) {
    buf[--i] = '-';
  } else if (plus) {
    buf[--i] = '+';
  } else if (space) {
    buf[--i] = ' ';
  }
  bool old = zero;
  zero = false;
  PadBytes(std::string_view(buf + i, cap - i), static_cast<int>(cap - i));
  zero = old;
}

namespace {

void FmtC(State& s, uint64_t c) {
  char32_t r = c > utf8::kMaxRune ? utf8::kRuneError : static_cast<char32_t>(c);
  std::string b;
  utf8::AppendRune(b, r);
  s.Pad(b);
}

void FmtQc(State& s, uint64_t c) {
  char32_t r = c > utf8::kMaxRune ? utf8::kRuneError : static_cast<char32_t>(c);
  if (!utf8::ValidRune(r)) r = utf8::kRuneError;
  std::string rs;
  utf8::AppendRune(rs, r);
  // Quote the single rune with ' as the delimiter.
  std::string q;
  AppendQuote(q, rs, '\'', s.plus);
  s.Pad(q);
}

void FmtUnicode(State& s, uint64_t u) {
  int p = 4;
  if (s.has_prec && s.prec > 4) p = s.prec;
  std::string tail;
  if (s.sharp && u <= utf8::kMaxRune && IsPrint(static_cast<char32_t>(u))) {
    tail = " '";
    utf8::AppendRune(tail, static_cast<char32_t>(u));
    tail.push_back('\'');
  }
  std::string hex;
  do {
    hex.push_back(kUpperDigits[u & 0xF]);
    u >>= 4;
    --p;
  } while (u != 0);
  while (p-- > 0) hex.push_back('0');
  std::string out = "U+";
  out.append(hex.rbegin(), hex.rend());
  out += tail;
  bool old = s.zero;
  s.zero = false;
  s.Pad(out);
  s.zero = old;
}

void Fmt0x64(State& s, uint64_t v, bool leading0x) {
  bool old = s.sharp;
  s.sharp = leading0x;
  s.FormatInt(v, false, 16, 'v', false);
  s.sharp = old;
}

void IntegerVerb(State& s, uint64_t v, bool is_signed, char32_t verb) {
  bool negative = is_signed && static_cast<int64_t>(v) < 0;
  uint64_t mag = negative ? (~v + 1) : v;
  switch (verb) {
    case 'v':
      if (s.sharp_v && !is_signed) {
        Fmt0x64(s, v, true);
      } else {
        s.FormatInt(mag, negative, 10, verb, false);
      }
      break;
    case 'd':
      s.FormatInt(mag, negative, 10, verb, false);
      break;
    case 'b':
      s.FormatInt(mag, negative, 2, verb, false);
      break;
    case 'o':
    case 'O':
      s.FormatInt(mag, negative, 8, verb, false);
      break;
    case 'x':
      s.FormatInt(mag, negative, 16, verb, false);
      break;
    case 'X':
      s.FormatInt(mag, negative, 16, verb, true);
      break;
    case 'c':
      FmtC(s, v);
      break;
    case 'q':
      FmtQc(s, v);
      break;
    case 'U':
      FmtUnicode(s, v);
      break;
    default:
      s.BadVerb(verb);
  }
}

// Truncates s to the precision, counted in runes.
std::string_view Truncate(const State& st, std::string_view s) {
  if (!st.has_prec) return s;
  int n = st.prec;
  for (size_t i = 0; i < s.size();) {
    if (n-- <= 0) return s.substr(0, i);
    const auto b = static_cast<unsigned char>(s[i]);
    i += b < 0x80 ? 1 : utf8::DecodeRune(s.substr(i)).size;
  }
  return s;
}

void FmtQ(State& st, std::string_view s) {
  s = Truncate(st, s);
  if (st.sharp && CanBackquote(s)) {
    std::string b;
    b.reserve(s.size() + 2);
    b.push_back('`');
    b.append(s);
    b.push_back('`');
    st.Pad(b);
    return;
  }
  std::string q;
  q.reserve(s.size() + 2);
  AppendQuote(q, s, '"', st.plus);
  st.Pad(q);
}

// Go's fmtSbx: hex encoding of a string or byte slice.
void FmtSbx(State& st, std::string_view s, bool upper) {
  std::string_view digits = upper ? kUpperDigits : kLowerDigits;
  int length = static_cast<int>(s.size());
  if (st.has_prec && st.prec < length) length = st.prec;
  int w = 2 * length;
  if (w > 0) {
    if (st.space) {
      if (st.sharp) w *= 2;
      w += length - 1;
    } else if (st.sharp) {
      w += 2;
    }
  } else {
    if (st.has_width) st.WritePadding(st.width);
    return;
  }
  if (st.has_width && st.width > w && !st.minus) st.WritePadding(st.width - w);
  std::string& out = st.out();
  if (st.sharp) {
    out.push_back('0');
    out.push_back(digits[16]);
  }
  for (int i = 0; i < length; ++i) {
    if (st.space && i > 0) {
      out.push_back(' ');
      if (st.sharp) {
        out.push_back('0');
        out.push_back(digits[16]);
      }
    }
    auto c = static_cast<unsigned char>(s[i]);
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 0xF]);
  }
  if (st.has_width && st.width > w && st.minus) st.WritePadding(st.width - w);
}

}  // namespace

void State::FormatSigned(int64_t v, char32_t verb) {
  IntegerVerb(*this, static_cast<uint64_t>(v), true, verb);
}

void State::FormatUnsigned(uint64_t v, char32_t verb) { IntegerVerb(*this, v, false, verb); }

void State::FormatString(std::string_view s, char32_t verb) {
  switch (verb) {
    case 'v':
      if (sharp_v) {
        bool old = sharp;
        sharp = false;
        FmtQ(*this, s);
        sharp = old;
      } else {
        Pad(Truncate(*this, s));
      }
      break;
    case 's':
      Pad(Truncate(*this, s));
      break;
    case 'x':
      FmtSbx(*this, s, false);
      break;
    case 'X':
      FmtSbx(*this, s, true);
      break;
    case 'q':
      FmtQ(*this, s);
      break;
    default:
      BadVerb(verb);
  }
}

void State::FormatBytes(std::string_view b, char32_t verb, std::string_view type_name) {
  switch (verb) {
    case 'v':
    case 'd':
      if (sharp_v) {
        out_->append(type_name);
        if (type_name.ends_with("(nil)")) return;
        out_->push_back('{');
        for (size_t i = 0; i < b.size(); ++i) {
          if (i > 0) out_->append(", ");
          Fmt0x64(*this, static_cast<unsigned char>(b[i]), true);
        }
        out_->push_back('}');
      } else {
        out_->push_back('[');
        for (size_t i = 0; i < b.size(); ++i) {
          if (i > 0) out_->push_back(' ');
          FormatInt(static_cast<unsigned char>(b[i]), false, 10, verb, false);
        }
        out_->push_back(']');
      }
      break;
    case 's':
      Pad(Truncate(*this, b));
      break;
    case 'x':
      FmtSbx(*this, b, false);
      break;
    case 'X':
      FmtSbx(*this, b, true);
      break;
    case 'q':
      FmtQ(*this, b);
      break;
    default:
      out_->push_back('[');
      for (size_t i = 0; i < b.size(); ++i) {
        if (i > 0) out_->push_back(' ');
        IntegerVerb(*this, static_cast<unsigned char>(b[i]), false, verb);
      }
      out_->push_back(']');
  }
}

void State::FormatBool(bool v, char32_t verb) {
  if (verb == 't' || verb == 'v') {
    Pad(v ? "true" : "false");
  } else {
    BadVerb(verb);
  }
}

void State::FormatPointer(const void* p, char32_t verb, std::string_view type_name) {
  auto u = reinterpret_cast<uintptr_t>(p);
  switch (verb) {
    case 'v':
      if (sharp_v) {
        out_->push_back('(');
        out_->append(type_name);
        out_->append(")(");
        if (u == 0) {
          out_->append("nil");
        } else {
          Fmt0x64(*this, u, true);
        }
        out_->push_back(')');
      } else if (u == 0) {
        Pad("<nil>");
      } else {
        Fmt0x64(*this, u, !sharp);
      }
      break;
    case 'p':
      Fmt0x64(*this, u, !sharp);
      break;
    case 'b':
    case 'o':
    case 'd':
    case 'x':
    case 'X':
      IntegerVerb(*this, u, false, verb);
      break;
    default:
      BadVerb(verb);
  }
}

namespace {
bool IsNilError(const FmtArg& a) {
  return a.vtable == nullptr ||
         (a.vtable->kind == ArgKind::kError && a.vtable->as_error(a.value) == nullptr);
}
}  // namespace

void State::BadVerb(char32_t verb) {
  erroring = true;
  out_->append("%!");
  WriteRune(verb);
  out_->push_back('(');
  if (current_ != nullptr && !IsNilError(*current_)) {
    out_->append(current_->vtable->type_name(current_->value));
    out_->push_back('=');
    PrintArg(*this, *current_, 'v');
  } else {
    out_->append("<nil>");
  }
  out_->push_back(')');
  erroring = false;
}

void State::FormatNested(const FmtArg& arg, char32_t verb) {
  const FmtArg* saved = current_;
  current_ = &arg;
  ++depth_;
  PrintArg(*this, arg, verb);
  --depth_;
  current_ = saved;
}

void PrintArg(State& s, const FmtArg& arg, char32_t verb) {
  if (IsNilError(arg)) {
    if (verb == 'T' || verb == 'v') {
      s.Pad("<nil>");
    } else {
      s.BadVerb(verb);
    }
    return;
  }
  if (verb == 'T') {
    std::string name = arg.vtable->type_name(arg.value);
    s.Pad(name);
    return;
  }
  if (verb == 'p' && arg.vtable->kind != ArgKind::kPointer &&
      arg.vtable->kind != ArgKind::kOther) {
    s.BadVerb(verb);
    return;
  }
  arg.vtable->format(s, arg.value, verb);
}

namespace {

struct Printer {
  std::string& out;
  std::span<const FmtArg> args;
  std::vector<int>* wrapped;
  State st;
  bool reordered = false;
  bool good_arg_num = true;

  // Parses "[n]" at format[i]; Go's argNumber.
  size_t ArgNumber(int& arg_num, std::string_view f, size_t i, bool& found) {
    found = false;
    if (i >= f.size() || f[i] != '[') return i;
    reordered = true;
    // Go's parseArgNumber.
    if (f.size() - i < 3) {
      good_arg_num = false;
      return i + 1;
    }
    for (size_t j = i + 1; j < f.size(); ++j) {
      if (f[j] == ']') {
        size_t k = i + 1;
        int n = 0;
        bool ok = ParseNum(f, k, j, n) && k == j;
        if (!ok) {
          good_arg_num = false;
          return j + 1;
        }
        int index = n - 1;
        if (index >= 0 && index < static_cast<int>(args.size())) {
          arg_num = index;
          found = true;
          return j + 1;
        }
        good_arg_num = false;
        found = true;
        return j + 1;
      }
    }
    good_arg_num = false;
    return i + 1;
  }

  // Go's intFromArg.
  bool IntFromArg(int& arg_num, int& num) {
    bool is_int = false;
    num = 0;
    if (arg_num < static_cast<int>(args.size())) {
      const FmtArg& a = args[arg_num];
      int64_t v = 0;
      if (a.vtable != nullptr && a.vtable->as_int(a.value, &v)) {
        if (!TooLarge(v)) {
          num = static_cast<int>(v);
          is_int = true;
        }
      }
      ++arg_num;
    }
    return is_int;
  }

  void PrintTop(const FmtArg& a, char32_t verb) {
    st.BeginArg(&a);
    PrintArg(st, a, verb);
  }

  void Run(std::string_view f) {
    const size_t end = f.size();
    int arg_num = 0;
    bool after_index = false;
    const int nargs = static_cast<int>(args.size());
    for (size_t i = 0; i < end;) {
      good_arg_num = true;
      size_t last = i;
      while (i < end && f[i] != '%') ++i;
      if (i > last) out.append(f.substr(last, i - last));
      if (i >= end) break;
      ++i;  // skip %
      st.ClearFlags();
      bool simple_done = false;
      for (; i < end; ++i) {
        char c = f[i];
        if (c == '#') {
          st.sharp = true;
        } else if (c == '0') {
          st.zero = true;
        } else if (c == '+') {
          st.plus = true;
        } else if (c == '-') {
          st.minus = true;
        } else if (c == ' ') {
          st.space = true;
        } else {
          if (c >= 'a' && c <= 'z' && arg_num < nargs) {
            Verb(c, arg_num);
            ++arg_num;
            ++i;
            simple_done = true;
          }
          break;
        }
      }
      if (simple_done) continue;

      i = ArgNumber(arg_num, f, i, after_index);
      if (i < end && f[i] == '*') {
        ++i;
        st.has_width = IntFromArg(arg_num, st.width);
        if (!st.has_width) out.append("%!(BADWIDTH)");
        if (st.width < 0) {
          st.width = -st.width;
          st.minus = true;
          st.zero = false;
        }
        after_index = false;
      } else {
        st.has_width = ParseNum(f, i, end, st.width);
        if (after_index && st.has_width) good_arg_num = false;
      }
      if (i + 1 < end && f[i] == '.') {
        ++i;
        if (after_index) good_arg_num = false;
        i = ArgNumber(arg_num, f, i, after_index);
        if (i < end && f[i] == '*') {
          ++i;
          st.has_prec = IntFromArg(arg_num, st.prec);
          if (st.prec < 0) {
            st.prec = 0;
            st.has_prec = false;
          }
          if (!st.has_prec) out.append("%!(BADPREC)");
          after_index = false;
        } else {
          st.has_prec = ParseNum(f, i, end, st.prec);
          if (!st.has_prec) {
            st.prec = 0;
            st.has_prec = true;
          }
        }
      }
      if (!after_index) i = ArgNumber(arg_num, f, i, after_index);
      if (i >= end) {
        out.append("%!(NOVERB)");
        break;
      }
      char32_t verb = static_cast<unsigned char>(f[i]);
      size_t size = 1;
      if (verb >= 0x80) {
        auto d = utf8::DecodeRune(f.substr(i));
        verb = d.rune;
        size = d.size;
      }
      i += size;
      if (verb == '%') {
        out.push_back('%');
      } else if (!good_arg_num) {
        out.append("%!");
        utf8::AppendRune(out, verb);
        out.append("(BADINDEX)");
      } else if (arg_num >= nargs) {
        out.append("%!");
        utf8::AppendRune(out, verb);
        out.append("(MISSING)");
      } else {
        Verb(verb, arg_num);
        ++arg_num;
      }
    }
    if (!reordered && arg_num < nargs) {
      st.ClearFlags();
      out.append("%!(EXTRA ");
      for (int k = arg_num; k < nargs; ++k) {
        if (k > arg_num) out.append(", ");
        const FmtArg& a = args[k];
        if (IsNilError(a)) {
          out.append("<nil>");
        } else {
          out.append(a.vtable->type_name(a.value));
          out.push_back('=');
          PrintTop(a, 'v');
        }
      }
      out.push_back(')');
    }
  }

  void Verb(char32_t verb, int arg_num) {
    const FmtArg& a = args[arg_num];
    if (verb == 'w') {
      bool is_error = a.vtable != nullptr && a.vtable->kind == ArgKind::kError;
      if (!is_error) {
        st.BeginArg(&a);
        st.BadVerb('w');
        return;
      }
      if (wrapped != nullptr) wrapped->push_back(arg_num);
      if (a.vtable->as_error(a.value) == nullptr) {
        // A nil error under %w is a mistake Go reports as "%!w(<nil>)".
        st.BeginArg(&a);
        st.BadVerb('w');
        return;
      }
      verb = 'v';
    }
    if (verb == 'v') {
      st.sharp_v = st.sharp;
      st.sharp = false;
      st.plus_v = st.plus;
      st.plus = false;
    }
    PrintTop(a, verb);
  }
};

}  // namespace

void AppendV(std::string& out, std::string_view format, std::span<const FmtArg> args,
             std::vector<int>* wrapped) {
  Printer p{out, args, wrapped, State(out)};
  p.Run(format);
}

}  // namespace hov::strfmt

namespace hov {

std::string SprintfV(std::string_view format, std::span<const strfmt::FmtArg> args) {
  std::string out;
  strfmt::AppendV(out, format, args);
  return out;
}

namespace {
void PrintPlain(std::string& out, const strfmt::FmtArg& a) {
  strfmt::State st(out);
  st.BeginArg(&a);
  strfmt::PrintArg(st, a, 'v');
}
bool IsStringArg(const strfmt::FmtArg& a) {
  return a.vtable != nullptr && a.vtable->kind == strfmt::ArgKind::kString;
}
}  // namespace

std::string SprintV(std::span<const strfmt::FmtArg> args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0 && !IsStringArg(args[i]) && !IsStringArg(args[i - 1])) out.push_back(' ');
    PrintPlain(out, args[i]);
  }
  return out;
}

std::string SprintlnV(std::span<const strfmt::FmtArg> args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out.push_back(' ');
    PrintPlain(out, args[i]);
  }
  out.push_back('\n');
  return out;
}

}  // namespace hov
