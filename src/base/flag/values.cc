#include "base/flag/values.h"

#include "base/errors/errors.h"
#include "base/flag/parse.h"

namespace hov::flag::internal {
namespace {

// The parsers' errors are number errors: `strconv.ParseInt: parsing "x": invalid syntax`.
Error NumErr(const char* func, std::string_view num, parse::Status st) {
  return NewNumError(func, std::string(num), st == parse::Status::kRange ? Error(ErrRange) : Error(ErrSyntax));
}

}  // namespace

Error BoolValue::Set(std::string_view text) {
  bool v;
  parse::Status st = parse::ParseBool(text, &v);
  p_->Store(v);
  return st == parse::Status::kOk ? Error() : NumErr("ParseBool", text, st);
}

Error IntValue::Set(std::string_view text) {
  int64_t v;
  parse::Status st = parse::ParseInt(text, &v);
  p_->Store(v);
  return st == parse::Status::kOk ? Error() : NumErr("ParseInt", text, st);
}

Error UintValue::Set(std::string_view text) {
  uint64_t v;
  parse::Status st = parse::ParseUint(text, &v);
  p_->Store(v);
  return st == parse::Status::kOk ? Error() : NumErr("ParseUint", text, st);
}

Error Float64Value::Set(std::string_view text) {
  double v;
  parse::Status st = parse::ParseFloat(text, &v);
  p_->Store(v);
  return st == parse::Status::kOk ? Error() : NumErr("ParseFloat", text, st);
}

std::string Float64Value::String() const { return parse::FormatFloat(p_->Get()); }

Error StringValue::Set(std::string_view text) {
  p_->Store(std::string(text));
  return Error();
}

Error DurationValue::Set(std::string_view text) {
  int64_t nanos;
  std::string err;
  bool ok = parse::ParseDuration(text, &nanos, &err);
  p_->Store(absl::Nanoseconds(nanos));
  return ok ? Error() : New(err);
}

std::string DurationValue::String() const { return DurationString(p_->Get()); }

Error StringListValue::Set(std::string_view text) {
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      break;
    }
    parts.emplace_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  p_->Store(std::move(parts));
  return Error();
}

std::string StringListValue::String() const {
  std::string out;
  bool first = true;
  for (const std::string& s : p_->Get()) {
    if (!first) out.push_back(',');
    out += s;
    first = false;
  }
  return out;
}

// Integer part and fraction (trailing zeros dropped) of v / 10^prec, e.g. (1500, 3) -> "1.5".
static std::string FixedPoint(uint64_t v, int prec) {
  std::string frac;
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    int digit = static_cast<int>(v % 10);
    print = print || digit != 0;
    if (print) frac.insert(frac.begin(), static_cast<char>('0' + digit));
    v /= 10;
  }
  std::string out = std::to_string(v);
  if (print) out += "." + frac;
  return out;
}

std::string DurationString(absl::Duration d) {
  int64_t ns = absl::ToInt64Nanoseconds(d);
  bool neg = ns < 0;
  uint64_t u = neg ? 0 - static_cast<uint64_t>(ns) : static_cast<uint64_t>(ns);
  std::string out;
  if (u < 1000000000) {
    if (u == 0) return "0s";
    if (u < 1000) {
      out = FixedPoint(u, 0) + "ns";
    } else if (u < 1000000) {
      out = FixedPoint(u, 3) + "\u00b5s";
    } else {
      out = FixedPoint(u, 6) + "ms";
    }
  } else {
    uint64_t secs = u / 1000000000;
    out = FixedPoint(secs % 60 * 1000000000 + u % 1000000000, 9) + "s";
    uint64_t mins = secs / 60;
    if (mins > 0) {
      out = std::to_string(mins % 60) + "m" + out;
      if (uint64_t hours = mins / 60; hours > 0) out = std::to_string(hours) + "h" + out;
    }
  }
  return neg ? "-" + out : out;
}

}  // namespace hov::flag::internal
