// Number, boolean and duration parsing for the whole program, with one grammar and one set of
// errors: every failure is a NumError{Func, Num, Err} whose Err is ErrSyntax, ErrRange or an
// argument error ("invalid base 1"), printed as `strconv.ParseInt: parsing "x": invalid syntax`;
// durations fail with the time errors (`time: invalid duration "x"`).
//
// Parsers are linear in the input and allocate at most one copy of it (floats) besides the error
// they return, so they are safe on hostile text.
#pragma once

#include <cstdint>
#include <string_view>

#include "absl/time/time.h"
#include "base/errors/errors.h"

namespace hov::strconv {

// A value with the error beside it. On failure `value` is what the parser stores where a caller
// keeps it anyway (a flag, for one): zero on a syntax error, the nearest representable value on
// a range error (the type's limit for integers, an infinity for floats).
template <class T>
struct Parsed {
  T value{};
  Error err;
};

// An integer in `base` (2 to 36, letters of either case above 9) that fits `bit_size` bits
// (1 to 64; 0 means 64), with an optional sign for ParseInt. Base 0 takes the base from the
// prefix: 0x/0X hexadecimal, 0o/0O or a bare leading 0 octal, 0b/0B binary, else decimal; only
// then may single underscores separate digits (or follow the prefix). A bad base or bit size is
// an error of its own ("invalid base 1", "invalid bit size 65").
Parsed<int64_t> ParseIntValue(std::string_view text, int base, int bit_size);
Parsed<uint64_t> ParseUintValue(std::string_view text, int base, int bit_size);
Result<int64_t> ParseInt(std::string_view text, int base, int bit_size);
Result<uint64_t> ParseUint(std::string_view text, int base, int bit_size);

// A decimal int (32 bits here), errors named "Atoi". The text is read as a 64-bit number first,
// so "99999999999x" is a syntax error and "99999999999" a range error.
Result<int> Atoi(std::string_view text);

// A decimal or hexadecimal floating-point literal ("1e6", "-.5", "0x1.8p1", "1_000.5" with
// underscores only between digits), or "inf"/"infinity" with an optional sign, or "nan" (letters
// of any case), rounded to the nearest double, or float when bit_size is 32. A value too large
// for the type is a range error with an infinity as the value; one too small reads as zero
// without error. A hexadecimal mantissa needs its "p" exponent.
Parsed<double> ParseFloatValue(std::string_view text, int bit_size);
Result<double> ParseFloat(std::string_view text, int bit_size);

// "1", "t", "T", "TRUE", "true", "True" and "0", "f", "F", "FALSE", "false", "False".
Result<bool> ParseBool(std::string_view text);

// An optionally signed sequence of decimal numbers, each with an optional fraction and a unit:
// "300ms", "-1.5h", "1h2m3.5s". Units are ns, us, µs (U+00B5) or μs (U+03BC), ms, s, m, h; "0"
// needs none. Fraction digits past what 63 bits hold are dropped. Errors: `time: invalid
// duration "x"` (also for a total beyond ±2^63-1 ns), `time: missing unit in duration "1"`,
// `time: unknown unit "d" in duration "1d"`, with bytes outside printable ASCII written \xNN.
Result<absl::Duration> ParseDuration(std::string_view text);

}  // namespace hov::strconv
