#include "noctra/utils/toolschema/strict.h"

#include <gtest/gtest.h>

#include "chat_pb/chat.pb.h"
#include "noctra/utils/engineerrors/errors.h"

namespace hov::noctra::utils {
namespace {

brm::chat_pb::ChatToolDefinition Def(std::string schema) {
  brm::chat_pb::ChatToolDefinition d;
  d.set_name("t");
  d.set_json_schema_string(std::move(schema));
  return d;
}

TEST(AugmentTest, ToolDefinitionWithField) {
  auto none = Def(R"({"type":"object"})");
  EXPECT_EQ(*AugmentToolDefinitionWithField(&none, "x", "string", "d", true), "");
  EXPECT_EQ(none.json_schema_string(), R"({"type":"object"})");

  const std::string unnormalised = R"({"type":"object","properties":{"x":{}}})";
  auto present = Def(unnormalised);
  EXPECT_EQ(*AugmentToolDefinitionWithField(&present, "x", "string", "d", true), "x");
  EXPECT_EQ(present.json_schema_string(), unnormalised);

  auto list_type = Def(R"({"type":["object","null"],"properties":{}})");
  EXPECT_FALSE(AugmentToolDefinitionWithField(&list_type, "x", "string", "d", true).ok());
  EXPECT_EQ(list_type.json_schema_string(), R"({"type":["object","null"],"properties":{}})");

  auto vendor = Def(R"({"x-vendor":1,"type":"object","properties":{"a":{"type":"string"}}})");
  EXPECT_EQ(*AugmentToolDefinitionWithField(&vendor, "explanation", "string", "Why", true),
            "explanation");
  EXPECT_EQ(vendor.json_schema_string(),
            R"({"properties":{"a":{"type":"string"},"explanation":{"type":"string",)"
            R"("description":"Why"}},"type":"object","required":["explanation"]})");
}

TEST(AugmentTest, EnumAndEditFields) {
  auto d = Def(R"({"type":"object","properties":{}})");
  const std::vector<std::string> e = {"high", "low"};
  ASSERT_FALSE(AugmentToolDefinitionWithEnumField(&d, "P", "string", "p", false, e));
  EXPECT_EQ(d.json_schema_string(),
            R"({"properties":{"P":{"type":"string","enum":["high","low"],"description":"p"}},)"
            R"("type":"object"})");

  std::string s = AugmentSchemaWithClassificationField(R"({"properties":{}})");
  EXPECT_EQ(s, R"({"properties":{"Classification":{"type":"string","description":)"
               R"("Classification of the edit. Examples include \"Continuing the user's )"
               R"(work\", \"Bug fix\", and \"Documentation\"."}}})");
  EXPECT_EQ(AugmentSchemaWithClassificationField(s), s);  // already present
  EXPECT_EQ(AugmentSchemaWithImportanceField("garbage"), "garbage");
  EXPECT_EQ(AugmentSchemaWithImportanceField(R"({"type":"string"})"), R"({"type":"string"})");
}

TEST(AugmentTest, Nested) {
  auto d = Def(R"({"properties":{"Subagents":{"type":"array","items":{"type":"object",)"
               R"("properties":{"b":{"type":"string"}},"required":["b"]}},"z":{"type":"integer",)"
               R"("maximum":3}}})");
  ASSERT_FALSE(AugmentNestedToolDefinitionWithField(&d, "Subagents", "Model", "string", "m", {}));
  EXPECT_EQ(d.json_schema_string(),
            R"({"properties":{"Subagents":{"items":{"properties":{"Model":{"description":"m",)"
            R"("type":"string"},"b":{"type":"string"}},"required":["b"],"type":"object"},)"
            R"("type":"array"},"z":{"maximum":3,"type":"integer"}}})");

  struct Case {
    const char* schema;
    const char* property;
    const char* message;
  } cases[] = {
      {R"({"type":"object"})", "a", "missing properties in schema"},
      {R"({"properties":{}})", "a", "missing a in properties"},
      {R"({"properties":{"a":{"type":"array"}}})", "a", "missing items in a"},
      {R"({"properties":{"a":{"type":"array","items":{}}}})", "a",
       "missing properties in items of a"},
      {R"({"properties":{"a":{"type":"string"}}})", "a", "missing properties in a"},
  };
  for (const auto& c : cases) {
    auto def = Def(c.schema);
    Error err = AugmentNestedToolDefinitionWithField(&def, c.property, "f", "string", "", {});
    EXPECT_EQ(err.Message(), c.message);
    EXPECT_EQ(def.json_schema_string(), c.schema);
  }
}

TEST(MakeSchemaStrictTest, Cases) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", R"({"type":"object"})"},
      {"null", R"({"type":"object"})"},
      {R"({"description":"x"})", R"({"description":"x","type":"object"})"},
      {R"({"properties":{"l":{"type":"array","items":{"properties":{"a":{}}}},)"
       R"("o":{"additionalProperties":true,"properties":{"p":{"properties":{}}}},"n":1e2}})",
       R"({"additionalProperties":false,"properties":{"l":{"items":{"additionalProperties":)"
       R"(false,"properties":{"a":{}}},"type":"array"},"n":100,"o":{"additionalProperties":)"
       R"(true,"properties":{"p":{"properties":{}}}}}})"},
      {R"({"properties":{"a":{"anyOf":[{"properties":{}},{"type":"null"}]}}})",
       R"({"additionalProperties":false,"properties":{"a":{"anyOf":[{"additionalProperties":)"
       R"(false,"properties":{}},{"type":"null"}]}}})"},
      {R"({"anyOf":[{"properties":{}}],"properties":{}})",
       R"({"anyOf":[{"properties":{}}],"properties":{}})"},
      {R"({"$defs":{"d":{"properties":{}}},"properties":{"a":{"$ref":"#/$defs/d",)"
       R"("description":"x"}}})",
       R"({"$defs":{"d":{"additionalProperties":false,"properties":{}}},"additionalProperties")"
       R"(:false,"properties":{"a":{"$ref":"#/$defs/d","description":"x"}}})"},
      {R"({"$defs":{"d":{"properties":{}}},"properties":{"a":{"$ref":"#/$defs/d",)"
       R"("maxItems":2}}})",
       R"({"$defs":{"d":{"properties":{}}},"additionalProperties":false,"properties":{"a":)"
       R"({"$ref":"#/$defs/d","maxItems":2}}})"},
  };
  for (const auto& c : cases) {
    auto got = MakeSchemaStrict(c.in);
    ASSERT_TRUE(got.ok()) << c.in;
    EXPECT_EQ(*got, c.want) << c.in;
  }
  // Nesting beyond the reader's bound is never walked: the text reads as no schema at all.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += R"({"properties":{"a":)";
  deep += "{}" + std::string(200000, '}');
  EXPECT_EQ(*MakeSchemaStrict(deep), R"({"type":"object"})");
}

ModelOutputErrorSubtype SubtypeOf(const Error& err) {
  const auto* m = As<ModelOutputError>(err);
  return m ? m->Subtype : ModelOutputErrorSubtype::kUnspecified;
}

TEST(CheckStrictTest, Cases) {
  const std::string schema =
      R"({"type":"object","properties":{"a":{"type":"string"}},"required":["a"]})";
  auto def = Def(schema);
  EXPECT_FALSE(CheckStrict(&def, R"({"a":"x"})"));
  EXPECT_EQ(SubtypeOf(CheckStrict(&def, "")), ModelOutputErrorSubtype::kInvalidSignature);
  Error extra = CheckStrict(&def, R"({"a":"x","b":1})");  // closed by strict closing
  EXPECT_EQ(SubtypeOf(extra), ModelOutputErrorSubtype::kInvalidSignature);
  EXPECT_EQ(extra.Message().find("model output error: invalid tool call error "
                                 "(invalid_signature) arguments do not match schema: "),
            0u)
      << extra.Message();
  Error bad = CheckStrict(&def, R"({"a":)");
  EXPECT_EQ(SubtypeOf(bad), ModelOutputErrorSubtype::kInvalidJSON);
  EXPECT_NE(bad.Message().find("invalid JSON in arguments"), std::string::npos);
  // Whatever follows a NUL byte is still text after the value.
  Error nul = CheckStrict(&def, std::string_view("{\"a\":\"x\"}\0{\"b\":2}", 17));
  EXPECT_EQ(SubtypeOf(nul), ModelOutputErrorSubtype::kInvalidJSON) << nul.Message();

  EXPECT_FALSE(CheckStrict(nullptr, "garbage"));
  auto empty = Def("");
  EXPECT_FALSE(CheckStrict(&empty, "garbage"));
  auto broken = Def(R"({"properties":{"a":{"$ref":"#/nowhere"}}})");  // cannot compile
  EXPECT_FALSE(CheckStrict(&broken, R"({"a":1})"));
}

struct LineRange {
  int StartLine = 0;
};
HOV_RECORD(LineRange, (StartLine, ""));
struct ReplacementChunkBase {
  std::string ReplacementContent;
};
HOV_RECORD(ReplacementChunkBase, (ReplacementContent, "", R"(attribution:"true")"));
struct ReplacementChunk {
  ReplacementChunkBase ReplacementChunkBase_;
  LineRange range;
};
HOV_RECORD(ReplacementChunk,
           (ReplacementChunkBase_, "ReplacementChunkBase", R"(embedded:"true")"),
           (range, "", R"(embedded:"true" private:"true")"));
struct EditArgs {
  std::string CodeContent;
  std::vector<ReplacementChunk> ReplacementChunks;
};
HOV_RECORD(EditArgs, (CodeContent, "", R"(attribution:"true")"), (ReplacementChunks, ""));

TEST(AttributionTest, Paths) {
  EXPECT_EQ(GetAttributionFieldNamesHelper(EditArgs{}, ""),
            (std::vector<std::string>{"CodeContent",
                                      "ReplacementChunks.ReplacementChunkBase.ReplacementContent"}));
  EXPECT_TRUE(GetAttributionFieldNamesHelper(5, "").empty());
}

}  // namespace
}  // namespace hov::noctra::utils
