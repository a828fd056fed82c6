#include "base/json/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json/marshal.h"

namespace hov::jsontest {

struct Item {
  std::string Name;
  int Count = 0;
  bool Flag = false;
  std::vector<int> List;
  std::optional<std::string> Note;
  std::map<std::string, int> Attrs;
  int64_t Big = 0;
  std::string Secret;
};
HOV_RECORD(Item, (Name, "name"), (Count, "count,omitempty"), (Flag, "flag,omitempty"),
           (List, "list,omitempty"), (Note, "note,omitempty"), (Attrs, "attrs"),
           (Big, "big,string"), (Secret, "-"));

struct Wrapper {
  Item Inner;
  std::vector<Item> Items;
  double Ratio = 0;
};
HOV_RECORD(Wrapper, (Inner, "inner,omitempty"), (Items), (Ratio, "ratio"));

}  // namespace hov::jsontest

namespace hov::json {
namespace {

TEST(JsonTest, StringEscapes) {
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {"plain", R"("plain")"},
      {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"line\u2028sep\u2029end", R"("line\u2028sep\u2029end")"},
      {"tab\tnl\ncr\rbs\\", R"("tab\tnl\ncr\rbs\\")"},
      {"\b\f", R"("\b\f")"},
      {std::string("nul\0\x01\x1f", 6), R"("nul\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"héllo ✓ 😀", "\"héllo ✓ 😀\""},
      {"bad\xff", R"("bad\ufffd")"},
      {"\xe2\x80", R"("\ufffd\ufffd")"},          // truncated sequence
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // surrogate half
      {"\xc0\xaf", R"("\ufffd\ufffd")"},          // overlong "/"
      {"\xe2\x80\xa7", "\"\xe2\x80\xa7\""},         // U+2027 stays as it is
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;

  // JSON written elsewhere gets the same escapes, and only those.
  EXPECT_EQ(HTMLEscape("{\"a<b\":\"x&y>\u2028\u2029\xe2\x80\xa7\\u003c\"}"),
            R"({"a\u003cb":"x\u0026y\u003e\u2028\u2029)" "\xe2\x80\xa7" R"(\u003c"})");
  EXPECT_EQ(HTMLEscape("\xe2\x80"), "\xe2\x80");  // a cut sequence at the end stays
}

TEST(JsonTest, NumbersAndObjects) {
  struct Case {
    double v;
    const char* want;
  } floats[] = {
      {0, "0"},           {1, "1"},           {-2.5, "-2.5"},   {0.1, "0.1"},
      {1e20, "100000000000000000000"},        {1e21, "1e+21"},  {1e-6, "0.000001"},
      {1e-7, "1e-7"},     {1.5e-10, "1.5e-10"}, {123456789, "123456789"},
      {std::nan(""), "null"},
  };
  for (const Case& c : floats) {
    std::string out;
    AppendFloat(out, c.v);
    EXPECT_EQ(out, c.want) << c.v;
  }

  nlohmann::json sorted = nlohmann::json::parse(R"({"b":1,"a":[true,null,"<"],"c":{"z":1,"y":2}})");
  EXPECT_EQ(Encode(sorted), R"({"a":[true,null,"\u003c"],"b":1,"c":{"y":2,"z":1}})");
  nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(R"({"b":1,"a":2})");
  EXPECT_EQ(Encode(ordered), R"({"b":1,"a":2})");
  EXPECT_EQ(Encode(nlohmann::json::parse("[18446744073709551615,-9223372036854775808]")),
            "[18446744073709551615,-9223372036854775808]");
  EXPECT_EQ(EncodeIndent(ordered, "", "  "), "{\n  \"b\": 1,\n  \"a\": 2\n}");
  EXPECT_EQ(EncodeIndent(nlohmann::ordered_json::parse(R"({"e":[],"o":{}})"), "", "\t"),
            "{\n\t\"e\": [],\n\t\"o\": {}\n}");
}

TEST(JsonTest, MarshalRecords) {
  jsontest::Item empty;
  EXPECT_EQ(Marshal(empty).value(), R"({"name":"","attrs":{},"big":"0"})");

  jsontest::Item full{"<x>", 2, true, {1, 2}, "n", {{"b", 2}, {"a", 1}}, 1LL << 60, "s"};
  EXPECT_EQ(Marshal(full).value(),
            R"({"name":"\u003cx\u003e","count":2,"flag":true,"list":[1,2],"note":"n",)"
            R"("attrs":{"a":1,"b":2},"big":"1152921504606846976"})");

  // Records are never empty, so omitempty keeps them; vectors of records nest.
  jsontest::Wrapper w{empty, {full}, 0.5};
  Result<std::string> text = Marshal(w);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text->substr(0, 50), R"({"inner":{"name":"","attrs":{},"big":"0"},"Items":)");
  EXPECT_EQ(text->substr(text->size() - 14), R"(],"ratio":0.5})");

  w.Ratio = std::numeric_limits<double>::infinity();
  EXPECT_EQ(Marshal(w).error().Message(), "json: unsupported value: +Inf");
}

}  // namespace
}  // namespace hov::json
