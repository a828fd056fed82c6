// Base-10 signed 64-bit integer parsing with the platform's number errors, shared by the
// providers that read integers from flag text.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/errors/errors.h"

namespace hov::experiments {

// An optional sign followed by decimal digits and nothing else. Errors are NumErrors of
// "ParseInt" with ErrSyntax or ErrRange.
Result<int64_t> ParseInt64(std::string_view text);

}  // namespace hov::experiments
