#include "noctra/utils/jsonschema/validator.h"

#include <gtest/gtest.h>

#include "base/json/parse.h"

namespace hov::jsonschema {
namespace {

using Json = nlohmann::ordered_json;

struct Case {
  const char* schema;
  const char* value;
  bool valid;
};

TEST(ValidatorTest, Keywords) {
  const Case cases[] = {
      {R"({"type":"integer"})", "1.0", true},
      {R"({"type":"integer"})", "1.5", false},
      {R"({"type":["string","null"]})", "null", true},
      {R"({"enum":[1,"a"]})", "1.0", true},
      {R"({"const":{"a":1,"b":2}})", R"({"b":2,"a":1})", true},
      {R"({"properties":{"a":{"type":"string"}},"additionalProperties":false})", R"({"a":"x"})",
       true},
      {R"({"properties":{"a":{"type":"string"}},"additionalProperties":false})", R"({"b":1})",
       false},
      {R"({"required":["a"]})", "{}", false},
      {R"({"required":["a"]})", "[]", true},  // applies to objects only
      {R"({"minLength":2})", R"("é")", false},  // counted in characters, not bytes
      {R"({"pattern":"^a+$"})", R"("aaa")", true},
      {R"({"pattern":"b"})", R"("abc")", true},  // unanchored
      {R"({"maximum":10,"exclusiveMinimum":0})", "0", false},
      {R"({"multipleOf":0.1})", "0.3", true},
      {R"({"items":{"type":"number"},"minItems":1})", "[]", false},
      {R"({"prefixItems":[{"type":"string"}],"items":false})", R"(["a",1])", false},
      {R"({"uniqueItems":true})", "[1,1.0]", false},
      {R"({"contains":{"const":2},"maxContains":1})", "[2,2]", false},
      {R"({"anyOf":[{"type":"string"},{"type":"number"}]})", "true", false},
      {R"({"oneOf":[{"type":"number"},{"type":"integer"}]})", "1", false},
      {R"({"not":{"type":"null"}})", "null", false},
      {R"({"if":{"const":1},"then":{"multipleOf":2}})", "1", false},
      {R"({"$defs":{"n":{"type":"number"}},"properties":{"a":{"$ref":"#/$defs/n"}}})",
       R"({"a":"x"})", false},
      {R"({"definitions":{"n":{"$anchor":"num","type":"number"}},"items":{"$ref":"#num"}})",
       "[1,2]", true},
      {R"({"properties":{"a":{}},"allOf":[{"properties":{"b":{}}}],)"
       R"("unevaluatedProperties":false})",
       R"({"a":1,"b":2})", true},
      {R"({"properties":{"a":{}},"unevaluatedProperties":false})", R"({"a":1,"c":2})", false},
      {R"({"dependentRequired":{"a":["b"]}})", R"({"a":1})", false},
      {R"({"format":"email"})", R"("not an email")", true},  // formats do not assert
      {"false", "1", false},
      // Integer multiples are exact over the whole int64 and uint64 ranges.
      {R"({"multipleOf":18446744073709551615})", "-9223372036854775808", false},
      {R"({"multipleOf":18446744073709551615})", "9223372036854775808", false},
      {R"({"multipleOf":18446744073709551615})", "18446744073709551615", true},
      {R"({"multipleOf":9223372036854775808})", "-9223372036854775808", true},
      {R"({"multipleOf":3})", "18446744073709551615", true},
      {R"({"multipleOf":2})", "18446744073709551615", false},
      {R"({"multipleOf":7})", "-9223372036854775808", false},
      // minContains is compared, never cast.
      {R"({"contains":{"const":2},"minContains":-1})", "[]", true},
      {R"({"contains":{"const":2},"minContains":1e300})", "[2]", false},
      {R"({"contains":{"const":2},"minContains":1.5})", "[2]", false},
      {R"({"contains":{"const":2},"minContains":1.5})", "[2,2]", true},
  };
  for (const auto& c : cases) {
    auto compiled = Compile(*json::Parse(c.schema), "schema://schema.json");
    ASSERT_TRUE(compiled.ok()) << c.schema << ": " << compiled.error().Message();
    Error err = (*compiled)->Validate(*json::Parse(c.value));
    EXPECT_EQ(!err, c.valid) << c.schema << " with " << c.value << ": " << err.Message();
  }
}

TEST(ValidatorTest, ReferenceLoopsFailInsteadOfRecursingForever) {
  // Loops that never move into the value fail; recursion that walks down the value is fine.
  const Case cases[] = {
      {R"({"$ref":"#"})", "1", false},
      {R"({"$defs":{"a":{"$ref":"#/$defs/b"},"b":{"anyOf":[{"$ref":"#/$defs/a"}]}},)"
       R"("properties":{"x":{"$ref":"#/$defs/a"}}})",
       R"({"x":1})", false},
      {R"({"$defs":{"n":{"type":"array","items":{"$ref":"#/$defs/n"}}},"$ref":"#/$defs/n"})",
       "[[[]],[]]", true},
      {R"({"$defs":{"n":{"type":"array","items":{"$ref":"#/$defs/n"}}},"$ref":"#/$defs/n"})",
       "[[[1]]]", false},
  };
  for (const auto& c : cases) {
    auto compiled = Compile(*json::Parse(c.schema), "schema://schema.json");
    ASSERT_TRUE(compiled.ok()) << c.schema << ": " << compiled.error().Message();
    Error err = (*compiled)->Validate(*json::Parse(c.value));
    EXPECT_EQ(!err, c.valid) << c.schema << " with " << c.value << ": " << err.Message();
  }
}

Json MustParse(std::string_view text) { return *json::Parse(text); }

TEST(ValidatorTest, UniqueItemsReportsTheFirstEqualPair) {
  auto compiled = Compile(MustParse(R"({"uniqueItems":true})"), "schema://schema.json");
  ASSERT_TRUE(compiled.ok());
  // Thousands of equal items: one error, not one per pair.
  Json many = Json::array();
  for (int i = 0; i < 6000; ++i) many.push_back(Json{{"a", 1}, {"b", {1, 2}}});
  EXPECT_EQ((*compiled)->Validate(many).Message(),
            "jsonschema validation failed with 'schema://schema.json#'\n"
            "- at '': items at 0 and 1 are equal");
  // Equality of the standard: numbers by value, members in any order.
  EXPECT_EQ((*compiled)->Validate(MustParse(R"([{"x":1,"y":-0.0}, 3, {"y":0,"x":1.0}])"))
                .Message(),
            "jsonschema validation failed with 'schema://schema.json#'\n"
            "- at '': items at 0 and 2 are equal");
  EXPECT_FALSE((*compiled)->Validate(MustParse(R"([[1,2],[2,1],{"a":[1]},{"a":[2]},1,"1"])")));
}

TEST(ValidatorTest, ReferenceFanOutIsBounded) {
  // Each definition names the next one twice: 2^40 applications without a bound.
  Json defs = Json::object();
  const int kLevels = 40;
  for (int i = 0; i < kLevels; ++i) {
    std::string next = "#/$defs/d" + std::to_string(i + 1);
    defs["d" + std::to_string(i)] = Json{{"allOf", {{{"$ref", next}}, {{"$ref", next}}}}};
  }
  defs["d" + std::to_string(kLevels)] = Json{{"type", "integer"}};
  auto compiled = Compile(Json{{"$defs", defs}, {"$ref", "#/$defs/d0"}}, "schema://schema.json");
  ASSERT_TRUE(compiled.ok()) << compiled.error().Message();
  EXPECT_EQ((*compiled)->Validate(Json(1)).Message(),
            "jsonschema: validation needs more than 500000 steps");
}

TEST(ValidatorTest, DepthIsBounded) {
  auto nested = [](int levels) {
    Json v = Json::array();
    for (int i = 1; i < levels; ++i) v = Json::array({std::move(v)});
    return v;
  };
  // A value built in memory, deeper than any stack.
  auto recursive = Compile(MustParse(R"({"items":{"$ref":"#"}})"), "schema://schema.json");
  ASSERT_TRUE(recursive.ok());
  EXPECT_EQ((*recursive)->Validate(nested(100000)).Message(),
            "jsonschema: value nests deeper than 1000 levels");
  EXPECT_TRUE(JsonEqual(nested(100000), nested(100000)));
  EXPECT_FALSE(JsonEqual(nested(100000), nested(100001)));
  // Within the value bound, but every level applies two schemas.
  EXPECT_EQ((*recursive)->Validate(nested(900)).Message(),
            "jsonschema: schema applications nest deeper than 1000 levels");
  EXPECT_FALSE((*recursive)->Validate(nested(400)));

  // A chain of references that never moves into the value.
  Json defs = Json::object();
  for (int i = 0; i < 5000; ++i) {
    defs["d" + std::to_string(i)] = Json{{"$ref", "#/$defs/d" + std::to_string(i + 1)}};
  }
  defs["d5000"] = true;
  auto chain = Compile(Json{{"$defs", defs}, {"$ref", "#/$defs/d0"}}, "schema://schema.json");
  ASSERT_TRUE(chain.ok());
  EXPECT_EQ((*chain)->Validate(Json(1)).Message(),
            "jsonschema: schema applications nest deeper than 1000 levels");

  // A schema document deeper than the bound is refused when compiled.
  Json nots = true;
  for (int i = 0; i < 20000; ++i) nots = Json{{"not", std::move(nots)}};
  EXPECT_EQ(Compile(std::move(nots), "schema://schema.json").error().Message(),
            "jsonschema: schema nests deeper than 1000 levels");
}

TEST(ValidatorTest, ErrorNamesLocation) {
  auto compiled = Compile(*json::Parse(R"({"properties":{"a":{"type":"string"}}})"),
                          "schema://schema.json");
  ASSERT_TRUE(compiled.ok());
  Error err = (*compiled)->Validate(*json::Parse(R"({"a":5})"));
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("at '/a'"), std::string::npos) << err.Message();
}

TEST(ValidatorTest, CompileErrors) {
  for (const char* s : {R"({"$ref":"#/$defs/missing"})", R"({"pattern":"("})",
                        R"({"type":"strnig"})", "3"}) {
    EXPECT_FALSE(Compile(*json::Parse(s), "schema://schema.json").ok()) << s;
  }
}

}  // namespace
}  // namespace hov::jsonschema
