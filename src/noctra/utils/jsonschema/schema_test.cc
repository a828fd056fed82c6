#include "noctra/utils/jsonschema/schema.h"

#include <gtest/gtest.h>

namespace hov::jsonschema {
namespace {

TEST(SchemaTest, TrueFalseAndSlotOrder) {
  EXPECT_EQ(*SchemaToString(Schema()), "true");
  EXPECT_EQ(*SchemaToString(*Schema::False()), "false");

  // Read back in another order: written in slot order, vendor keywords dropped, numbers as given.
  auto s = ReadSchema(
      R"({"x-vendor":1,"type":"object","required":["a"],"properties":{"b":{"minimum":0,)"
      R"("maximum":1.5,"type":"number"},"a":{"type":"string","description":"<a&b>"}},)"
      R"("additionalProperties":false,"$schema":"https://json-schema.org/draft/2020-12/schema"})");
  ASSERT_TRUE(s.ok()) << s.error().Message();
  EXPECT_EQ(*SchemaToString(**s),
            R"({"$schema":"https://json-schema.org/draft/2020-12/schema","properties":{"b":)"
            R"({"type":"number","maximum":1.5,"minimum":0},"a":{"type":"string","description":)"
            R"("\u003ca\u0026b\u003e"}},"additionalProperties":false,"type":"object",)"
            R"("required":["a"]})");
}

TEST(SchemaTest, PropertiesKeepPositionOnReplace) {
  Properties p;
  p.Set("a", Schema::New());
  p.Set("b", Schema::New());
  auto f = Schema::False();
  p.Set("a", f);
  ASSERT_EQ(p.entries().size(), 2u);
  EXPECT_EQ(p.entries()[0].first, "a");
  EXPECT_EQ(p.entries()[0].second, f);
}

TEST(SchemaTest, ReadErrors) {
  for (const char* text : {"nope", "[]", "1", R"({"type":["string","null"]})",
                           R"({"properties":[]})", R"({"minLength":-1})",
                           R"({"minLength":1.5})", R"({"maxItems":1e30})"}) {
    EXPECT_FALSE(ReadSchema(text).ok()) << text;
  }
  // A document built in memory deeper than any stack is refused, not walked.
  nlohmann::ordered_json nots = true;
  for (int i = 0; i < 100000; ++i) nots = nlohmann::ordered_json{{"not", std::move(nots)}};
  EXPECT_EQ(SchemaFromJson(nots).error().Message(),
            "jsonschema: schema nests deeper than 1000 levels");
}

}  // namespace
}  // namespace hov::jsonschema
