#include "base/strconv/strconv.h"

#include <cmath>
#include <limits>
#include <string>

#include "base/errors/os_errors.h"
#include "base/errors/sentinels.h"
#include "gtest/gtest.h"

namespace hov::strconv {
namespace {

constexpr int64_t kMinInt64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMaxInt64 = std::numeric_limits<int64_t>::max();

// "" for success, else the error's text.
template <class T>
std::string ErrText(const Result<T>& r) {
  return r.ok() ? "" : r.error().Message();
}

TEST(ParseInt, Table) {
  struct Case {
    std::string text;
    int base, bit_size;
    int64_t want;  // also the value kept beside a range error
    std::string err;
  };
  const std::string kRange = "value out of range";
  const std::string kSyntax = "invalid syntax";
  const Case cases[] = {
      {"9223372036854775807", 10, 64, kMaxInt64, ""},
      {"9223372036854775808", 10, 64, kMaxInt64, kRange},
      {"-9223372036854775808", 10, 64, kMinInt64, ""},
      {"-9223372036854775809", 10, 64, kMinInt64, kRange},
      {"99999999999999999999", 10, 64, kMaxInt64, kRange},
      {"+12", 10, 64, 12, ""},
      {"-0", 10, 64, 0, ""},
      {"", 10, 64, 0, kSyntax},
      {"-", 10, 64, 0, kSyntax},
      {"+-1", 10, 64, 0, kSyntax},
      {"1 ", 10, 64, 0, kSyntax},
      {"12a", 10, 64, 0, kSyntax},
      {"2147483647", 10, 32, 2147483647, ""},
      {"2147483648", 10, 32, 2147483647, kRange},
      {"-2147483648", 10, 32, -2147483648LL, ""},
      {"-2147483649", 10, 32, -2147483648LL, kRange},
      {"127", 10, 8, 127, ""},
      {"-129", 10, 8, -128, kRange},
      {"ff", 16, 64, 255, ""},
      {"FF", 16, 64, 255, ""},
      {"0xff", 16, 64, 0, kSyntax},  // prefixes only with base 0
      {"zz", 36, 64, 1295, ""},
      {"2", 2, 64, 0, kSyntax},
      // Base 0: the prefix decides, underscores only between digits.
      {"0x_1F", 0, 64, 31, ""},
      {"0X1f", 0, 64, 31, ""},
      {"017", 0, 64, 15, ""},
      {"0o17", 0, 64, 15, ""},
      {"0b101", 0, 64, 5, ""},
      {"-0b101", 0, 64, -5, ""},
      {"0", 0, 64, 0, ""},
      {"0x", 0, 64, 0, kSyntax},
      {"08", 0, 64, 0, kSyntax},
      {"1_000", 0, 64, 1000, ""},
      {"1_000", 10, 64, 0, kSyntax},
      {"1__0", 0, 64, 0, kSyntax},
      {"_10", 0, 64, 0, kSyntax},
      {"10_", 0, 64, 0, kSyntax},
      {"-0x8000000000000000", 0, 64, kMinInt64, ""},
      {"0x8000000000000000", 0, 64, kMaxInt64, kRange},
      {"1", 1, 64, 0, "invalid base 1"},
      {"1", 37, 64, 0, "invalid base 37"},
      {"1", 10, 65, 0, "invalid bit size 65"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " base " + std::to_string(c.base) + " bits " +
                 std::to_string(c.bit_size));
    Parsed<int64_t> p = ParseIntValue(c.text, c.base, c.bit_size);
    if (c.err.empty()) {
      ASSERT_FALSE(p.err) << p.err.Message();
      EXPECT_EQ(p.value, c.want);
      continue;
    }
    ASSERT_TRUE(p.err);
    const auto* num = As<NumError>(p.err);
    ASSERT_NE(num, nullptr);
    EXPECT_EQ(num->Func, "ParseInt");
    EXPECT_EQ(num->Num, c.text);
    EXPECT_EQ(num->Err.Message(), c.err);
    EXPECT_EQ(p.value, c.want);
  }
  EXPECT_EQ(ErrText(ParseInt("9223372036854775808", 10, 64)),
            "strconv.ParseInt: parsing \"9223372036854775808\": value out of range");
  EXPECT_TRUE(Is(ParseInt("9223372036854775808", 10, 64).error(), ErrRange));
  EXPECT_TRUE(Is(ParseInt("x", 10, 64).error(), ErrSyntax));
}

TEST(ParseUint, LimitsAndNames) {
  EXPECT_EQ(*ParseUint("18446744073709551615", 10, 64), std::numeric_limits<uint64_t>::max());
  Parsed<uint64_t> over = ParseUintValue("18446744073709551616", 10, 64);
  EXPECT_TRUE(Is(over.err, ErrRange));
  EXPECT_EQ(over.value, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(ParseUintValue("256", 10, 8).value, 255u);
  EXPECT_EQ(ErrText(ParseUint("-1", 10, 64)), "strconv.ParseUint: parsing \"-1\": invalid syntax");
  EXPECT_EQ(*ParseUint("0xFFFF_FFFF", 0, 32), 0xFFFFFFFFu);
}

TEST(Atoi, IsThirtyTwoBitsNamedAtoi) {
  EXPECT_EQ(*Atoi("-2147483648"), std::numeric_limits<int>::min());
  EXPECT_EQ(ErrText(Atoi("2147483648")), "strconv.Atoi: parsing \"2147483648\": value out of range");
  EXPECT_EQ(ErrText(Atoi("0x10")), "strconv.Atoi: parsing \"0x10\": invalid syntax");
  EXPECT_TRUE(Is(Atoi("99999999999x").error(), ErrSyntax));
  EXPECT_TRUE(Is(Atoi("99999999999999999999x").error(), ErrRange));
}

TEST(ParseFloat, Table) {
  const double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string text;
    double want;
    std::string err;  // "", "syntax" or "range"
  };
  const Case cases[] = {
      {"1e6", 1e6, ""},
      {"-.5", -0.5, ""},
      {"5.", 5, ""},
      {"+2.5E-3", 2.5e-3, ""},
      {"1_23.50_0_0e+1_2", 1.235e14, ""},
      {"0x1.8p1", 3, ""},
      {"0x_1p-2", 0.25, ""},
      {"0x1", 0, "syntax"},  // a hexadecimal mantissa needs its exponent
      {"1p3", 0, "syntax"},
      {"inf", kInf, ""},
      {"-Infinity", -kInf, ""},
      {"+INF", kInf, ""},
      {"infin", 0, "syntax"},
      {"1e400", kInf, "range"},
      {"-1e400", -kInf, "range"},
      {"0x1p2000", kInf, "range"},
      {"1e-400", 0, ""},  // underflow reads as zero
      {"4.9e-324", 4.9e-324, ""},
      {"1.7976931348623157e308", 1.7976931348623157e308, ""},
      {"", 0, "syntax"},
      {".", 0, "syntax"},
      {"1e", 0, "syntax"},
      {"1e+", 0, "syntax"},
      {"1..2", 0, "syntax"},
      {"_1", 0, "syntax"},
      {"1_", 0, "syntax"},
      {"1_e5", 0, "syntax"},
      {"+-1", 0, "syntax"},
      {"0x", 0, "syntax"},
      {" 1", 0, "syntax"},
      {"-nan", 0, "syntax"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed<double> p = ParseFloatValue(c.text, 64);
    if (c.err.empty()) {
      EXPECT_FALSE(p.err) << p.err.Message();
    } else {
      EXPECT_TRUE(Is(p.err, c.err == "range" ? ErrRange : ErrSyntax)) << p.err.Message();
    }
    EXPECT_EQ(p.value, c.want);
  }
  EXPECT_TRUE(std::isnan(*ParseFloat("NaN", 64)));
  EXPECT_TRUE(std::signbit(*ParseFloat("-0", 64)));
  EXPECT_EQ(*ParseFloat("0.1", 32), static_cast<double>(0.1f));
  EXPECT_TRUE(Is(ParseFloat("1e39", 32).error(), ErrRange));
  EXPECT_EQ(ErrText(ParseFloat("x", 64)), "strconv.ParseFloat: parsing \"x\": invalid syntax");
}

TEST(ParseBool, AcceptsExactlyTheTwelveForms) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_TRUE(*ParseBool(t)) << t;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_FALSE(*ParseBool(f)) << f;
  for (const char* bad : {"", "yes", "tRUE", "1 ", "on"}) {
    EXPECT_EQ(ErrText(ParseBool(bad)),
              std::string("strconv.ParseBool: parsing \"") + bad + "\": invalid syntax");
  }
}

TEST(ParseDuration, Table) {
  struct Case {
    std::string text;
    absl::Duration want;
    std::string err;
  };
  const Case cases[] = {
      {"1h2m3.5s", absl::Hours(1) + absl::Minutes(2) + absl::Milliseconds(3500), ""},
      {"300ms", absl::Milliseconds(300), ""},
      {"-1.5h", -absl::Minutes(90), ""},
      {"+5s", absl::Seconds(5), ""},
      {"0", absl::ZeroDuration(), ""},
      {"-0", absl::ZeroDuration(), ""},
      {".5s", absl::Milliseconds(500), ""},
      {"1.s", absl::Seconds(1), ""},
      {"3us", absl::Microseconds(3), ""},
      {"3\u00b5s", absl::Microseconds(3), ""},
      {"3\u03bcs", absl::Microseconds(3), ""},
      {"7ns", absl::Nanoseconds(7), ""},
      {"1.0000000001s", absl::Seconds(1), ""},
      {"0.100000000000000000000h", absl::Minutes(6), ""},  // extra fraction digits dropped
      {"9223372036854775807ns", absl::Nanoseconds(kMaxInt64), ""},
      {"-9223372036854775808ns", absl::Nanoseconds(kMinInt64), ""},
      {"9223372036854775808ns", {}, "time: invalid duration \"9223372036854775808ns\""},
      {"2562048h", {}, "time: invalid duration \"2562048h\""},  // past 2^63 ns
      {"2562047h48m", {}, "time: invalid duration \"2562047h48m\""},  // the sum overflows
      {"", {}, "time: invalid duration \"\""},
      {"-", {}, "time: invalid duration \"-\""},
      {"x", {}, "time: invalid duration \"x\""},
      {".s", {}, "time: invalid duration \".s\""},
      {"3", {}, "time: missing unit in duration \"3\""},
      {"1d", {}, "time: unknown unit \"d\" in duration \"1d\""},
      {"1\xffs", {}, "time: unknown unit \"\\xffs\" in duration \"1\\xffs\""},
      {"1\"s", {}, "time: unknown unit \"\\\"s\" in duration \"1\\\"s\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<absl::Duration> d = ParseDuration(c.text);
    EXPECT_EQ(ErrText(d), c.err);
    if (d.ok()) {
      EXPECT_EQ(*d, c.want);
    }
  }
}

}  // namespace
}  // namespace hov::strconv
