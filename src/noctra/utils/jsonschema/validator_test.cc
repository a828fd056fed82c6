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
