#include "base/strfmt/strfmt.h"

#include <google/protobuf/duration.pb.h>
#include <google/protobuf/type.pb.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "absl/time/time.h"
#include "base/errors/errors.h"
#include "base/strfmt/dynamic_type_name.h"

namespace hov::testpkg {
struct Celsius {
  double deg;
  std::string String() const { return Sprintf("%.1f°C", deg); }
};
struct Point {
  int x, y;
};
void FormatValue(strfmt::State& s, const Point& p, char verb) {
  if (verb != 'v') return s.BadVerb(static_cast<unsigned char>(verb));
  s.Write(s.plus_v ? Sprintf("{X:%d Y:%d}", p.x, p.y) : Sprintf("{%d %d}", p.x, p.y));
}
struct Named {
  std::string String() const { return "named"; }
  std::string GoString() const { return "testpkg.Named{}"; }
};
struct Renamed {
  std::string String() const { return "r"; }
};
// Shaped like a HOV_RECORD type: a field-list function found by ADL plus a FormatValue.
struct Rec {
  int a;
};
[[maybe_unused]] inline int HovRecordFields(const Rec*) { return 0; }
void FormatValue(strfmt::State& s, const Rec& r, char) { s.Write(Sprintf("{%d}", r.a)); }
}  // namespace hov::testpkg

HOV_TYPE_NAME(hov::testpkg::Renamed, "custom.Name");

namespace hov {
namespace {

// Expected outputs are what Go's fmt prints for the same format and value.
TEST(SprintfTest, IntegersAndFlags) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {Sprintf("%d", 42), "42"},
      {Sprintf("%5d|%-5d|", 42, 42), "   42|42   |"},
      {Sprintf("%05d", -42), "-0042"},
      {Sprintf("%+d % d", 42, 42), "+42  42"},
      {Sprintf("%x %X %#x %#X", 255, 255, 255, 255), "ff FF 0xff 0XFF"},
      {Sprintf("%x", -255), "-ff"},
      {Sprintf("%o %#o %O", 8, 8, 8), "10 010 0o10"},
      {Sprintf("%b %#b", 5, 5), "101 0b101"},
      {Sprintf("%.3d|%8.3d|", 7, -7), "007|    -007|"},
      {Sprintf("%08.3d|", 5), "     005|"},
      {Sprintf("%-08d|", 5), "5       |"},
      {Sprintf("%.0d|%5.0d|", 0, 0), "|     |"},
      {Sprintf("%c%c", 65, 0x1F600), "A😀"},
      {Sprintf("%c", 0x110000), "\uFFFD"},
      {Sprintf("%q %q %+q", 65, 10, 0x1F600), "'A' '\\n' '\\U0001f600'"},
      {Sprintf("%U %#U %#U", 0x1F600, 'x', 10), "U+1F600 U+0078 'x' U+000A"},
      {Sprintf("%v", static_cast<int8_t>(-128)), "-128"},
      {Sprintf("%d", std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
      {Sprintf("%d", std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {Sprintf("%#v %#v", 42, 42u), "42 0x2a"},
      {Sprintf("%t %v %6t|", true, false, true), "true false   true|"},
      {Sprintf("%d%%", 50), "50%"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(SprintfTest, Floats) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string got, want;
  } cases[] = {
      // %v: shortest digits, exponent form when exp < -4 || exp >= 21 would be JSON's rule;
      // fmt's is exp < -4 || exp >= 6 (precision 6 for the shortest form).
      {Sprintf("%v", 1e6), "1e+06"},
      {Sprintf("%v", 1.5e-05), "1.5e-05"},
      {Sprintf("%v", 123456.0), "123456"},
      {Sprintf("%v", 1234567.0), "1.234567e+06"},
      {Sprintf("%v", 3.14), "3.14"},
      {Sprintf("%v", 1e21), "1e+21"},
      {Sprintf("%v", 0.0001), "0.0001"},
      {Sprintf("%v", 0.00001), "1e-05"},
      {Sprintf("%v %v %v", 100.0, 0.0, -0.0), "100 0 -0"},
      {Sprintf("%v %v", 0.1f, static_cast<double>(0.1f)), "0.1 0.10000000149011612"},
      // %+v is its own flagless form: the plus does not reach the number.
      {Sprintf("%v %v %v %+v %+f", inf, -inf, nan, nan, nan), "+Inf -Inf NaN NaN +NaN"},
      {Sprintf("%5.1f|%05v|", inf, -inf), " +Inf| -Inf|"},
      {Sprintf("%f %.2f", 3.14159, 3.14159), "3.141590 3.14"},
      {Sprintf("%8.3f|%08.3f|%-8.2f|", -3.14159, -3.14159, 1.0), "  -3.142|-003.142|1.00    |"},
      {Sprintf("%+.1f|% .1f", 2.0, 2.0), "+2.0| 2.0"},
      {Sprintf("%.1f %.1f %.0f %.0f %.0f", 0.05, 0.25, 0.5, 1.5, 2.5), "0.1 0.2 0 2 2"},
      {Sprintf("%e %E %.0e", 1234.5678, 1234.5678, 5.0), "1.234568e+03 1.234568E+03 5e+00"},
      {Sprintf("%g %g %g %G", 1e-7, 100000.0, 1000000.0, 1e-10), "1e-07 100000 1e+06 1E-10"},
      {Sprintf("%.3g %.3g %.3v", 1234.0, 1.0, 1e6), "1.23e+03 1 1e+06"},
      {Sprintf("%.3g", 0.0), "0"},
      {Sprintf("%#g %#.3g %#.0f %#e", 1.0, 1.0, 1.0, 1.0), "1.00000 1.00 1. 1.000000e+00"},
      {Sprintf("%10.4v|", 3.14159265), "     3.142|"},
      {Sprintf("%b", 1.0), "4503599627370496p-52"},
      {Sprintf("%e", 1e100), "1.000000e+100"},
      {Sprintf("%v", 5e-324), "5e-324"},
      {Sprintf("%.20f", 0.1), "0.10000000000000000555"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(SprintfTest, StringsAndBytes) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {Sprintf("%s|%5s|%-5s|", "hi", "hi", "hi"), "hi|   hi|hi   |"},
      {Sprintf("%.1s|%.2s|%5s|", "héllo", "héllo", "é"), "h|hé|    é|"},
      {Sprintf("%05s", "ab"), "000ab"},
      {Sprintf("%q", "a\"b"), "\"a\\\"b\""},
      {Sprintf("%#q|%#q", "ab", "a`b"), "`ab`|\"a`b\""},
      {Sprintf("%+q|%q", "é", "é"), "\"\\u00e9\"|\"é\""},
      {Sprintf("%x|% x|%#x|%# x|%X", "hi", "hi", "hi", "hi", "\xff"),
       "6869|68 69|0x6869|0x68 0x69|FF"},
      {Sprintf("%4x|%.1x", "", "hi"), "    |68"},
      {Sprintf("%#v", std::string("hi")), "\"hi\""},
      {Sprintf("%s %s %5s", std::string_view("sv"), static_cast<const char*>("cp"),
               absl::string_view("asv")),
       "sv cp   asv"},
      {Sprintf("%s", static_cast<const char*>(nullptr)), "<nil>"},
      {Sprintf("%v|%s|%x|%q", strfmt::Bytes("hi"), strfmt::Bytes("hi"), strfmt::Bytes("hi"),
               strfmt::Bytes("hi")),
       "[104 105]|hi|6869|\"hi\""},
      {Sprintf("%#v", strfmt::Bytes("hi")), "[]byte{0x68, 0x69}"},
      {Sprintf("%v %3v", std::vector<uint8_t>{1, 2}, std::vector<uint8_t>{1}), "[1 2] [  1]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(SprintfTest, ContainersPointersOptionals) {
  std::map<std::string, int> m{{"b", 2}, {"a", 1}};
  std::unordered_map<int, std::string> um{{3, "c"}, {1, "a"}, {2, "b"}};
  auto vp = std::make_shared<std::vector<int>>(std::vector<int>{1, 2});
  int* nil_int = nullptr;
  std::shared_ptr<testpkg::Celsius> nil_c;
  auto c = std::make_unique<testpkg::Celsius>(testpkg::Celsius{21.5});
  struct Case {
    std::string got, want;
  } cases[] = {
      {Sprintf("%v|%d|%x|%3d", std::vector<int>{1, 2, 3}, std::vector<int>{1, 2},
               std::vector<int>{10, 11}, std::vector<int>{1, 2}),
       "[1 2 3]|[1 2]|[a b]|[  1   2]"},
      {Sprintf("%q|%v", std::vector<std::string>{"a", "b"}, std::vector<int>{}), "[\"a\" \"b\"]|[]"},
      {Sprintf("%#v", std::vector<std::string>{"a"}), "[]string{\"a\"}"},
      {Sprintf("%v", std::vector<std::vector<int>>{{1, 2}, {3}}), "[[1 2] [3]]"},
      {Sprintf("%v|%v", m, um), "map[a:1 b:2]|map[1:a 2:b 3:c]"},
      {Sprintf("%#v", m), "map[string]int{\"a\":1, \"b\":2}"},
      {Sprintf("%v|%p|%s", nil_int, nil_int, nil_int), "<nil>|0x0|%!s(*int=<nil>)"},
      {Sprintf("%v", vp), "&[1 2]"},
      {Sprintf("%v|%v", c, nil_c), "21.5°C|<nil>"},
      {Sprintf("%v|%v|%03d", std::optional<int>(), std::optional<int>(5), std::optional<int>(5)),
       "<nil>|5|005"},
      {Sprintf("%d", std::vector<std::string>{"a"}), "[%!d(string=a)]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  // A pointer to a record prints "&{...}" at the top level and its address when nested.
  testpkg::Rec rec{1};
  EXPECT_EQ(Sprintf("%v", &rec), "&{1}");
  EXPECT_EQ(Sprintf("%v", std::vector<testpkg::Rec*>{&rec}),
            Sprintf("[%#x]", reinterpret_cast<uintptr_t>(&rec)));
  int x = 0;
  EXPECT_EQ(Sprintf("%p", &x), Sprintf("%#x", reinterpret_cast<uintptr_t>(&x)));
  EXPECT_EQ(Sprintf("%v", &x).substr(0, 2), "0x");
}

TEST(SprintfTest, CustomTypesAndTypeNames) {
  testpkg::Celsius c{21.5};
  struct Case {
    std::string got, want;
  } cases[] = {
      {Sprintf("%v|%s|%q|%8v|", c, c, c, c), "21.5°C|21.5°C|\"21.5°C\"|  21.5°C|"},
      {Sprintf("%d", c), "%!d(testpkg.Celsius=21.5°C)"},
      {Sprintf("%v|%+v", testpkg::Point{1, 2}, testpkg::Point{1, 2}), "{1 2}|{X:1 Y:2}"},
      {Sprintf("%#v|%v", testpkg::Named{}, testpkg::Named{}), "testpkg.Named{}|named"},
      {Sprintf("%T %T %T %T %T", 1, int64_t{1}, uint8_t{1}, 1.5, 1.5f),
       "int int64 uint8 float64 float32"},
      {Sprintf("%T %T %T", "s", std::string("s"), true), "string string bool"},
      {Sprintf("%T %T", std::vector<std::string>{}, std::map<std::string, std::vector<int>>{}),
       "[]string map[string][]int"},
      {Sprintf("%T %T %T", static_cast<int*>(nullptr), c, std::make_shared<testpkg::Point>()),
       "*int testpkg.Celsius *testpkg.Point"},
      {Sprintf("%T|%T", testpkg::Renamed{}, absl::Seconds(1)), "custom.Name|time.Duration"},
      {Sprintf("%-8T|", 1), "int     |"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(TypeNameOfTest, RegisteredNameWinsForTheDynamicType) {
  struct Base {
    virtual ~Base() = default;
  };
  struct Layer : Base {};
  struct Plain : Base {};
  static const bool registered = strfmt::RegisterTypeName(typeid(Layer), "custom.layer");
  ASSERT_TRUE(registered);
  const std::unique_ptr<Base> layer = std::make_unique<Layer>();
  const std::unique_ptr<Base> plain = std::make_unique<Plain>();
  EXPECT_EQ(strfmt::TypeNameOf(typeid(*layer)), "custom.layer");
  // Unregistered types keep their demangled short name.
  EXPECT_NE(strfmt::TypeNameOf(typeid(*plain)), "custom.layer");
  EXPECT_TRUE(strfmt::TypeNameOf(typeid(*plain)).ends_with("Plain"));
}

TEST(SprintfTest, Durations) {
  struct Case {
    absl::Duration d;
    std::string want;
  } cases[] = {
      {absl::ZeroDuration(), "0s"},
      {absl::Nanoseconds(1), "1ns"},
      {absl::Microseconds(1), "1\u00B5s"},
      {absl::Microseconds(1500), "1.5ms"},
      {absl::Milliseconds(100), "100ms"},
      {absl::Seconds(1), "1s"},
      {absl::Seconds(1) + absl::Nanoseconds(1), "1.000000001s"},
      {absl::Seconds(90), "1m30s"},
      {absl::Hours(1), "1h0m0s"},
      {absl::Hours(1) + absl::Minutes(2) + absl::Milliseconds(3500), "1h2m3.5s"},
      {-absl::Minutes(2), "-2m0s"},
      {-absl::Microseconds(1), "-1\u00B5s"},
      {absl::InfiniteDuration(), "2562047h47m16.854775807s"},
      {-absl::InfiniteDuration(), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sprintf("%v", c.d), c.want);
    EXPECT_EQ(strfmt::FormatDuration(c.d), c.want);
  }
  EXPECT_EQ(Sprintf("%d|%q|%6s|", absl::Seconds(1), absl::Seconds(1), absl::Seconds(1)),
            "1000000000|\"1s\"|    1s|");
}

TEST(SprintfTest, TimeUsesGoLayoutWithTrimmedFraction) {
  absl::TimeZone tz = absl::LocalTimeZone();
  absl::Time t = absl::FromUnixMillis(1500);
  std::string prefix = absl::FormatTime("%Y-%m-%d %H:%M:%S", t, tz);
  std::string zone = absl::FormatTime("%z %Z", t, tz);
  EXPECT_EQ(Sprintf("%v", t), prefix + ".5 " + zone);
  absl::Time whole = absl::FromUnixSeconds(2);
  EXPECT_EQ(Sprintf("%s", whole),
            absl::FormatTime("%Y-%m-%d %H:%M:%S", whole, tz) + " " + absl::FormatTime("%z %Z", whole, tz));
}

TEST(SprintfTest, ProtobufMessagesAndEnums) {
  google::protobuf::Duration d;
  d.set_seconds(5);
  d.set_nanos(1);
  const google::protobuf::Duration* nil_msg = nullptr;
  EXPECT_EQ(Sprintf("%v|%s|%v", d, d, nil_msg), "seconds: 5 nanos: 1|seconds: 5 nanos: 1|<nil>");
  EXPECT_EQ(Sprintf("%v|%s|%d", google::protobuf::Field::TYPE_STRING,
                    google::protobuf::Field::TYPE_STRING, google::protobuf::Field::TYPE_STRING),
            "TYPE_STRING|TYPE_STRING|9");
  EXPECT_EQ(Sprintf("%v", static_cast<google::protobuf::Field::Kind>(99)), "99");
}

// Runtime formats report mistakes in the text, exactly as Go does.
TEST(SprintfVTest, ErrorMarkers) {
  Error nil_err;
  struct Case {
    std::string got, want;
  } cases[] = {
      {SprintfRuntime("%d", "x"), "%!d(string=x)"},
      {SprintfRuntime("%v %v", 1), "1 %!v(MISSING)"},
      {SprintfRuntime("%d", 1, 2), "1%!(EXTRA int=2)"},
      {SprintfRuntime("%d", 1, "a", 2.5), "1%!(EXTRA string=a, float64=2.5)"},
      {SprintfRuntime("", nil_err), "%!(EXTRA <nil>)"},
      {SprintfRuntime("%*d", "x", 1), "%!(BADWIDTH)1"},
      {SprintfRuntime("%.*d", "x", 1), "%!(BADPREC)1"},
      {SprintfRuntime("%*d|%-*d|%*d|", 5, 1, 3, 1, -3, 1), "    1|1  |1  |"},
      {SprintfRuntime("%.*f", 2, 3.14159), "3.14"},
      {SprintfRuntime("%"), "%!(NOVERB)"},
      {SprintfRuntime("abc%-"), "abc%!(NOVERB)"},
      {SprintfRuntime("%!"), "%!!(MISSING)"},
      {SprintfRuntime("%z", 1), "%!z(int=1)"},
      {SprintfRuntime("%é", 1), "%!é(int=1)"},
      {SprintfRuntime("%[2]d %[1]d", 1, 2), "2 1"},
      {SprintfRuntime("%[3]d", 1, 2), "%!d(BADINDEX)"},
      {SprintfRuntime("%[2]*[1]d", 12, 5), "   12"},
      {SprintfRuntime("%d %d %#[1]x %#x", 16, 17), "16 17 0x10 0x11"},
      {SprintfRuntime("%w", 1), "%!w(int=1)"},
      {SprintfRuntime("%s|%v|%d", nil_err, nil_err, nil_err), "%!s(<nil>)|<nil>|%!d(<nil>)"},
      {SprintfRuntime("%s", true), "%!s(bool=true)"},
      {SprintfRuntime("%d", 1.5), "%!d(float64=1.5)"},
      {SprintfRuntime("%x", 1.5), "%!x(float64=1.5)"},
      {SprintfRuntime("%t", 1), "%!t(int=1)"},
      {SprintfRuntime("%p", 1), "%!p(int=1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(SprintTest, SpacesBetweenNonStrings) {
  EXPECT_EQ(Sprint("a", 1, 2, "b", "c", 3.5), "a1 2bc3.5");
  EXPECT_EQ(Sprintln("a", 1, 2), "a 1 2\n");
}

TEST(FmtArgTest, MutateStringsCopiesOnlyTextArguments) {
  std::string s = "abc";
  int i = 1;
  FmtArg as = strfmt::MakeArg(s), ai = strfmt::MakeArg(i);
  auto upper = [](std::string_view v) { return std::string(v) + "!"; };
  auto copy = as.vtable->mutate_strings(as.value, upper);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(*static_cast<const std::string*>(copy.get()), "abc!");
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(ai.vtable->mutate_strings(ai.value, upper), nullptr);
}

}  // namespace
}  // namespace hov
