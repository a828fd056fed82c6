#include "base/flag/values.h"

#include "base/errors/errors.h"
#include "base/flag/parse.h"
#include "base/strfmt/formatters.h"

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

std::string DurationValue::String() const { return strfmt::FormatDuration(p_->Get()); }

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

}  // namespace hov::flag::internal
