#pragma once

// Text-to-value parsers of the built-in flag kinds. They follow the number grammar flags have
// always accepted (base prefixes, "_" digit separators, "1h2m3.5s" durations) and, on failure,
// still produce the fallback value the kinds store: false, zero, or for an out-of-range integer
// the nearest representable value.

#include <cstdint>
#include <string>
#include <string_view>

namespace hov::flag::parse {

enum class Status { kOk, kSyntax, kRange };

Status ParseBool(std::string_view s, bool* out);
// Base from the prefix: 0x/0X hexadecimal, 0o/0O or a bare leading 0 octal, 0b/0B binary, else
// decimal; an optional sign for signed kinds; single "_" between digits (and after a prefix).
Status ParseInt(std::string_view s, int64_t* out);
Status ParseUint(std::string_view s, uint64_t* out);
Status ParseFloat(std::string_view s, double* out);

// A duration as an optionally signed sequence of decimal numbers with optional fractions and
// units ns, us, µs (U+00B5 or U+03BC), ms, s, m, h; "0" alone is allowed. On failure `*err` is
// the message ("time: invalid duration \"x\"" ...) and the count is 0.
bool ParseDuration(std::string_view s, int64_t* nanos, std::string* err);

// The shortest text that reads back as `v`, in exponent form when the decimal exponent is below
// -4 or at least 6: "1e+06", "1.234567e+06", "123456", "0.5", "1e-05", "+Inf", "NaN".
std::string FormatFloat(double v);

}  // namespace hov::flag::parse
