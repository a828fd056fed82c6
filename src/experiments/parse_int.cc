#include "experiments/parse_int.h"

#include <charconv>
#include <string>

#include "base/errors/os_errors.h"
#include "base/errors/sentinels.h"

namespace hov::experiments {

Result<int64_t> ParseInt64(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // from_chars takes '-' itself but not '+', and "+-1" must stay a syntax error.
  if (digits.empty() || (text.front() == '+' && digits.front() == '-')) {
    return NewNumError("ParseInt", std::string(text), ErrSyntax);
  }
  int64_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 10);
  // Overflow is noticed before trailing junk, as a digit-by-digit scan would.
  if (ec == std::errc::result_out_of_range) {
    return NewNumError("ParseInt", std::string(text), ErrRange);
  }
  if (ec == std::errc::invalid_argument || end != digits.data() + digits.size()) {
    return NewNumError("ParseInt", std::string(text), ErrSyntax);
  }
  return v;
}

}  // namespace hov::experiments
