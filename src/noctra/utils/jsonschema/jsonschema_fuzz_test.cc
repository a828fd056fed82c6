// Mutation fuzzing of schema compilation and validation. An input is a schema text, a newline
// and a value text, so mutations reach both. Seeds hold the schemas and values that once
// crashed, hung or exhausted memory: reference fan-out, thousands of equal unique items,
// integer multiples at the ends of the int64 and uint64 ranges, odd minContains values and
// nesting past the bound.
#include <string>
#include <vector>

#include "base/json/parse.h"
#include "gtest/gtest.h"
#include "noctra/utils/jsonschema/validator.h"
#include "testing/fuzz/fuzz.h"

namespace hov::jsonschema {
namespace {

std::string FanOutSchema(int levels) {
  std::string defs;
  for (int i = 0; i < levels; ++i) {
    std::string next = "\"#/$defs/d" + std::to_string(i + 1) + "\"";
    defs += "\"d" + std::to_string(i) + "\":{\"allOf\":[{\"$ref\":" + next + "},{\"$ref\":" +
            next + "}]},";
  }
  defs += "\"d" + std::to_string(levels) + "\":{\"type\":\"integer\"}";
  return "{\"$defs\":{" + defs + "},\"$ref\":\"#/$defs/d0\"}";
}

std::string EqualItems(int n) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) out += i == 0 ? "{}" : ",{}";
  return out + "]";
}

std::string Nots(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "{\"not\":";
  return out + "true" + std::string(n, '}');
}

TEST(JsonSchemaFuzz, CompileAndValidateStayBounded) {
  const std::vector<std::string> seeds = {
      R"({"type":"object","properties":{"a":{"type":"string","pattern":"^a"}},"required":["a"]})"
      "\n"
      R"({"a":"ab"})",
      FanOutSchema(30) + "\n1",
      "{\"uniqueItems\":true}\n" + EqualItems(6000),
      "{\"multipleOf\":18446744073709551615}\n-9223372036854775808",
      "{\"multipleOf\":18446744073709551615}\n9223372036854775808",
      "{\"contains\":{},\"minContains\":-1e300}\n[1,2]",
      "{\"contains\":{},\"minContains\":1e300,\"maxContains\":-1}\n[]",
      "{\"items\":{\"$ref\":\"#\"}}\n" + std::string(6000, '[') + std::string(6000, ']'),
      Nots(9000) + "\nnull",
      R"({"$defs":{"a":{"$ref":"#/$defs/b"},"b":{"anyOf":[{"$ref":"#/$defs/a"}]}},"$ref":"#/$defs/a"})"
      "\n{}",
      R"({"const":{"a":[1,{"b":2}]},"enum":[[1,1.0]],"unevaluatedItems":false,"prefixItems":[{}]})"
      "\n[1]",
  };
  testutil::fuzz::Options options;
  options.max_len = 1 << 17;
  options.dictionary = {"{\"$ref\":\"#\"}", "\"allOf\":[", "\"anyOf\":[", "\"not\":",
                        "\"uniqueItems\":true", "\"multipleOf\":", "18446744073709551615",
                        "-9223372036854775808", "\"minContains\":", "\"items\":", "[", "{}",
                        "\"$defs\":{", "\"#/$defs/d1\"", "\n"};
  testutil::fuzz::Run(
      seeds,
      [](std::string_view in) {
        size_t nl = in.find('\n');
        if (nl == std::string_view::npos) nl = in.size();
        Result<nlohmann::ordered_json> schema = json::Parse(in.substr(0, nl));
        if (!schema.ok()) return;
        auto compiled = Compile(*std::move(schema), "schema://schema.json");
        if (!compiled.ok()) return;
        Result<nlohmann::ordered_json> value =
            json::Parse(nl < in.size() ? in.substr(nl + 1) : std::string_view("null"));
        if (!value.ok()) return;
        (void)(*compiled)->Validate(*value);
        EXPECT_TRUE(JsonEqual(*value, *value));
      },
      options);
}

}  // namespace
}  // namespace hov::jsonschema
