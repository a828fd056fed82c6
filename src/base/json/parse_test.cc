#include "base/json/parse.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace hov::json {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string Nested(int levels, std::string_view inner = "1") {
  return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

TEST(ParseTest, OrderRepeatedKeysAndNumbers) {
  // Ordered values keep the written order, sorted ones sort; a repeated key keeps its first
  // place and its last value in both.
  const char* text = R"({"b":1,"a":[true,null,"x"],"b":2})";
  EXPECT_EQ(Encode(*Parse(text)), R"({"b":2,"a":[true,null,"x"]})");
  EXPECT_EQ(Encode(*Parse<nlohmann::json>(text)), R"({"a":[true,null,"x"],"b":2})");

  // Large objects find repeated keys through an index: same answer.
  std::string wide = "{";
  for (int i = 0; i < 40; ++i) wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  wide += R"("k3":"again","k39":"last"})";
  Result<Value> v = Parse(wide);
  ASSERT_TRUE(v.ok()) << v.error().Message();
  EXPECT_EQ(v->size(), 40u);
  EXPECT_EQ(v->begin().key(), "k0");
  EXPECT_EQ((*v)["k3"], "again");
  EXPECT_EQ(std::prev(v->end()).key(), "k39");
  EXPECT_EQ((*v)["k39"], "last");

  EXPECT_EQ(Encode(*Parse(" [18446744073709551615,-9223372036854775808,1.5e300,0] \n")),
            "[18446744073709551615,-9223372036854775808,1.5e+300,0]");
  EXPECT_TRUE(Parse("\"\"")->is_string());
}

TEST(ParseTest, ErrorsAreSyntaxErrorsWithOffsets) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"", "json: syntax error while parsing value - unexpected end of input; expected '[', "
           "'{', or a literal at byte 0"},
      {R"({"a" 1})", "json: syntax error while parsing object separator - unexpected number "
                     "literal; expected ':' at byte 6"},
      {"[1,]", "json: syntax error while parsing value - unexpected ']'; expected '[', '{', or "
               "a literal at byte 4"},
      {"1 2", "json: syntax error while parsing value - unexpected number literal; expected end "
              "of input at byte 3"},
      {"[1e999]", "json: number overflow parsing '1e999' at byte 6"},
      {"{/* c */}", "json: syntax error while parsing object key - invalid literal; last read: "
                    "'{/'; expected string literal at byte 2"},
  };
  for (const Case& c : cases) {
    Result<Value> v = Parse(c.text);
    ASSERT_FALSE(v.ok()) << c.text;
    EXPECT_EQ(v.error().Message(), c.want) << c.text;
    EXPECT_NE(As<SyntaxError>(v.error()), nullptr);
    EXPECT_EQ(Validate(c.text).Message(), c.want) << c.text;
  }
  // Bad UTF-8 in a string is refused, not repaired.
  EXPECT_THAT(Parse("\"\xff\"").error().Message(), HasSubstr("ill-formed UTF-8"));
}

TEST(ParseTest, CommentsAndTrailingCommas) {
  const ParseOptions lenient{.comments = true, .trailing_commas = true};
  struct Case {
    std::string text;
    const char* want;  // nullptr: refused even with both options
  } cases[] = {
      {"{\"a\": [1, 2,], // two\n \"b\": {\"c\": 3,},}", R"({"a":[1,2],"b":{"c":3}})"},
      {"[1, /* gone */ ]", "[1]"},
      {"[[1,],]", "[[1]]"},
      {R"(["a,]", "/* kept */",])", R"(["a,]","/* kept */"])"},
      {"[,]", nullptr},
      {"{,}", nullptr},
      {"[1,,]", nullptr},
      {R"({"a":,})", nullptr},
      {"[1 /* open", nullptr},
  };
  for (const Case& c : cases) {
    Result<Value> v = Parse(c.text, lenient);
    if (c.want == nullptr) {
      EXPECT_FALSE(v.ok()) << c.text;
      continue;
    }
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.error().Message();
    EXPECT_EQ(Encode(*v), c.want) << c.text;
    EXPECT_FALSE(Parse(c.text).ok()) << c.text;  // strict by default
  }
  // Blanking a comma keeps the offsets of what follows.
  EXPECT_EQ(Parse("[1,] x", lenient).error().Message(),
            "json: syntax error while parsing value - invalid literal; last read: '1 ] x'; "
            "expected end of input at byte 6");
}

TEST(ParseTest, DepthIsBounded) {
  EXPECT_TRUE(Parse(Nested(kMaxDepth)).ok());
  EXPECT_FALSE(DeeperThan(*Parse(Nested(kMaxDepth)), kMaxDepth));
  EXPECT_TRUE(DeeperThan(*Parse(Nested(kMaxDepth)), kMaxDepth - 1));
  EXPECT_FALSE(DeeperThan(*Parse<nlohmann::json>(R"({"a":[1,{}]})"), 3));
  EXPECT_TRUE(DeeperThan(*Parse<nlohmann::json>(R"({"a":[1,{}]})"), 2));
  EXPECT_EQ(Parse(Nested(kMaxDepth + 1)).error().Message(),
            "json: nesting deeper than 1000 levels at byte 1001");
  // Far beyond any stack: refused at the bound, not walked.
  EXPECT_FALSE(Parse(Nested(500000)).ok());
  EXPECT_TRUE(Validate(Nested(500000)));

  // The offset names the bracket that went too deep; brackets in strings and comments do not
  // count.
  const ParseOptions three{.comments = true, .max_depth = 3};
  EXPECT_TRUE(Parse(R"([{"[[[": [1]}])", three).ok());
  Result<nlohmann::json> deep = Parse<nlohmann::json>(R"([{"[[[": [/*[[*/[]]}])", three);
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().Message(), "json: nesting deeper than 3 levels at byte 17");
}

// The parser's own reader ends at a NUL byte; the text does not.
TEST(ParseTest, NulIsNotTheEndOfTheText) {
  using namespace std::string_view_literals;
  for (std::string_view text : {"{\"a\":1}\0{\"b\":2}"sv, "1\0"sv, "[1,\0 2]"sv, "\"a\0\""sv,
                                "{\"a\":1} // x\0y"sv}) {
    Result<Value> v = Parse(text, {.comments = true});
    EXPECT_FALSE(v.ok()) << v->dump();
    EXPECT_TRUE(Validate(text, {.comments = true})) << text;
    EXPECT_FALSE(RawMembers(text).ok());
  }
  EXPECT_EQ(Parse("{\"a\":1}\0{\"b\":2}"sv).error().Message(),
            "json: invalid character NUL after top-level value at byte 7");
}

TEST(RawMembersTest, ValuesAsWritten) {
  Result<std::vector<RawMember>> m = RawMembers(
      R"( {"n": 123456789012345678901234, "s\u0041": "a\u0041",)"
      R"( "o": {"x": [1, {"y": "}"}]}, "e": {}, "n": null} )");
  ASSERT_TRUE(m.ok()) << m.error().Message();
  std::vector<std::pair<std::string, std::string>> got;
  for (const RawMember& r : *m) got.emplace_back(r.key, std::string(r.value));
  EXPECT_THAT(got, ::testing::ElementsAre(
                       std::pair<std::string, std::string>("n", "123456789012345678901234"),
                       std::pair<std::string, std::string>("sA", R"("a\u0041")"),
                       std::pair<std::string, std::string>("o", R"({"x": [1, {"y": "}"}]})"),
                       std::pair<std::string, std::string>("e", "{}"),
                       std::pair<std::string, std::string>("n", "null")));

  EXPECT_TRUE(RawMembers(" null ")->empty());
  EXPECT_TRUE(RawMembers("{}")->empty());
  EXPECT_EQ(RawMembers("[1]").error().Message(),
            "json: cannot unmarshal array into object members");
  EXPECT_THAT(RawMembers(R"({"a":1,})").error().Message(), StartsWith("json: syntax error"));
}

}  // namespace
}  // namespace hov::json
