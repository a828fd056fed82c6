#include "base/flag/values.h"

#include "base/errors/errors.h"
#include "base/strconv/strconv.h"
#include "base/strfmt/formatters.h"

namespace hov::flag::internal {

// The parsers' errors are number errors (`strconv.ParseInt: parsing "x": invalid syntax`); the
// value they give beside one (zero, or the nearest representable number) is stored all the same.

Error BoolValue::Set(std::string_view text) {
  Result<bool> v = strconv::ParseBool(text);
  p_->Store(v.ok() && *v);
  return v.ok() ? Error() : v.error();
}

Error IntValue::Set(std::string_view text) {
  strconv::Parsed<int64_t> v = strconv::ParseIntValue(text, 0, 64);
  p_->Store(v.value);
  return v.err;
}

Error UintValue::Set(std::string_view text) {
  strconv::Parsed<uint64_t> v = strconv::ParseUintValue(text, 0, 64);
  p_->Store(v.value);
  return v.err;
}

Error Float64Value::Set(std::string_view text) {
  strconv::Parsed<double> v = strconv::ParseFloatValue(text, 64);
  p_->Store(v.value);
  return v.err;
}

std::string Float64Value::String() const { return strfmt::FormatFloat(p_->Get(), 'g', -1, 64); }

Error StringValue::Set(std::string_view text) {
  p_->Store(std::string(text));
  return Error();
}

Error DurationValue::Set(std::string_view text) {
  Result<absl::Duration> d = strconv::ParseDuration(text);
  p_->Store(d.ok() ? *d : absl::ZeroDuration());
  return d.ok() ? Error() : d.error();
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
