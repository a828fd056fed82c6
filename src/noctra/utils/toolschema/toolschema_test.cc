#include "noctra/utils/toolschema/toolschema.h"

#include <gtest/gtest.h>

#include "chat_pb/chat.pb.h"
#include "noctra/utils/engineerrors/errors.h"

namespace hov::noctra::utils {
namespace {

struct EmptyArgs {};
HOV_RECORD(EmptyArgs);

struct Inner {
  std::string Note;
};
HOV_RECORD(Inner, (Note, "", R"(jsonschema:"required")"));

struct base {
  std::string TargetFile;
  int Count = 0;
};
HOV_RECORD(base,
           (TargetFile, "", R"(jsonschema:"required" jsonschema_description:"Path <abs>")"),
           (Count, "", R"(jsonschema:"minimum=0,maximum=1000")"));

struct Args {
  base Base;
  std::string Action;
  std::vector<std::string> Tags;
  std::optional<Inner> Nested;
  std::string Hidden;
  std::string secret;
  std::map<std::string, int> Weights;
  nlohmann::ordered_json Raw;
  std::vector<uint8_t> Blob;
  double Ratio = 0;
  bool Flag = false;
};
HOV_RECORD(Args, (Base, "", R"(embedded:"true" private:"true")"),
           (Action, "", R"(jsonschema:"required,enum=list,enum=read")"),
           (Tags, "", R"(jsonschema:"minItems=1,enum=a,minLength=1")"),
           (Nested, ""),
           (Hidden, "", R"(jsonschema:"-")"),
           (secret, "", R"(private:"true")"),
           (Weights, ""), (Raw, ""), (Blob, ""),
           (Ratio, "", R"(jsonschema:"description=from list,type=number" jsonschema_description:"ignored")"),
           (Flag, "", R"(jsonschema:"default=true,minimum=3")"));

TEST(ToJSONSchemaStringTest, EmptyRecord) {
  EXPECT_EQ(ToJSONSchemaString(EmptyArgs{}),
            R"({"$schema":"https://json-schema.org/draft/2020-12/schema","properties":{},)"
            R"("additionalProperties":false,"type":"object"})");
  EXPECT_EQ(DoNotCallToolDefinition().json_schema_string(), ToJSONSchemaString(EmptyArgs{}));
  EXPECT_EQ(DoNotCallToolDefinition().name(), "do_not_call");
}

TEST(ToJSONSchemaStringTest, FieldsKindsAndAnnotations) {
  EXPECT_EQ(
      ToJSONSchemaString(Args{}),
      R"({"$schema":"https://json-schema.org/draft/2020-12/schema","properties":{)"
      // embedded fields first, where the embedding field stands
      R"("TargetFile":{"type":"string","description":"Path \u003cabs\u003e"},)"
      R"("Count":{"type":"integer","maximum":1000,"minimum":0},)"
      R"("Action":{"type":"string","enum":["list","read"]},)"
      // list items take the value items, the list the count items
      R"("Tags":{"items":{"type":"string","enum":["a"],"minLength":1},"type":"array","minItems":1},)"
      R"("Nested":{"properties":{"Note":{"type":"string"}},"additionalProperties":false,)"
      R"("type":"object","required":["Note"]},)"
      R"("Weights":{"additionalProperties":{"type":"integer"},"type":"object"},)"
      R"("Raw":true,)"
      R"("Blob":{"type":"string","contentEncoding":"base64"},)"
      R"("Ratio":{"type":"number","description":"from list"},)"
      R"("Flag":{"type":"boolean","default":true}},)"
      R"("additionalProperties":false,"type":"object","required":["TargetFile","Action"]})");
}

ModelOutputErrorSubtype SubtypeOf(const Error& err) {
  const auto* m = As<ModelOutputError>(err);
  return m ? m->Subtype : ModelOutputErrorSubtype::kUnspecified;
}

TEST(ParseToolArgsTest, Cases) {
  struct Case {
    std::string_view args;
    ModelOutputErrorSubtype want;  // kUnspecified = success
  } cases[] = {
      {"", ModelOutputErrorSubtype::kInvalidJSON},
      {"[]", ModelOutputErrorSubtype::kInvalidJSON},
      {R"({"Action":"x"} {})", ModelOutputErrorSubtype::kInvalidJSON},
      // A NUL byte does not end the text: what follows it is refused like any other trailer.
      {std::string_view("{\"Action\":\"x\"}\0{\"b\":2}", 22), ModelOutputErrorSubtype::kInvalidJSON},
      {std::string_view("{\"Action\":\"x\"}\0", 15), ModelOutputErrorSubtype::kInvalidJSON},
      {"null", ModelOutputErrorSubtype::kUnspecified},
      {R"({"Unknown":1})", ModelOutputErrorSubtype::kUnspecified},
      {R"({"TargetFile":5})", ModelOutputErrorSubtype::kInvalidSignature},
      {R"({"Count":1.5})", ModelOutputErrorSubtype::kInvalidSignature},
      {R"({"Nested":"x"})", ModelOutputErrorSubtype::kInvalidSignature},
      {R"({"Blob":"%%%"})", ModelOutputErrorSubtype::kInvalidSignature},
  };
  for (const auto& c : cases) {
    Args a;
    Error err = ParseToolArgs(c.args, &a);
    EXPECT_EQ(SubtypeOf(err), c.want) << c.args << ": " << err.Message();
    if (c.want != ModelOutputErrorSubtype::kUnspecified) {
      EXPECT_TRUE(As<ModelOutputError>(err)->should_show_model_);
    } else {
      EXPECT_FALSE(err) << c.args;
    }
  }
}

TEST(ParseToolArgsTest, FillsRecord) {
  Args a;
  a.Action = "kept";
  Error err = ParseToolArgs(
      R"({"targetfile":"/a","Count":3,"Action":null,"Hidden":"h","secret":"s","Tags":["x"],)"
      R"("Nested":{"note":"n"},"Weights":{"w":2},"Raw":{"k":[1]},"Blob":"aGk=","Ratio":0.5,)"
      R"("Flag":true,"Count":4})",
      &a);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(a.Base.TargetFile, "/a");  // case-insensitive, promoted from the embedded record
  EXPECT_EQ(a.Base.Count, 4);          // last repeated key wins
  EXPECT_EQ(a.Action, "kept");         // null leaves the field alone
  EXPECT_EQ(a.Hidden, "h");            // left out of the schema, still decoded
  EXPECT_EQ(a.secret, "");             // private: not part of the JSON form
  ASSERT_TRUE(a.Nested.has_value());
  EXPECT_EQ(a.Nested->Note, "n");
  EXPECT_EQ(a.Weights.at("w"), 2);
  EXPECT_EQ(a.Raw.dump(), R"({"k":[1]})");
  EXPECT_EQ(std::string(a.Blob.begin(), a.Blob.end()), "hi");
  EXPECT_EQ(a.Ratio, 0.5);
  EXPECT_TRUE(a.Flag);
}

TEST(ParseToolArgsTest, SignatureErrorShowsPartialRecord) {
  Args a;
  Error err = ParseToolArgs(R"({"Action":"list","TargetFile":5})", &a);
  ASSERT_TRUE(err);
  EXPECT_EQ(a.Action, "list");
  EXPECT_NE(err.Message().find("trying to unmarshal args to {Base:{TargetFile: Count:0} "
                               "Action:list"),
            std::string::npos)
      << err.Message();
}

// The record in the message holds a JSON value: it prints as compact JSON text, scalars too
// (a JSON scalar is a range of itself and must not be walked as one).
TEST(ParseToolArgsTest, SignatureErrorPrintsJsonFieldsAsJson) {
  for (const char* raw : {R"({"k":[1,"x"]})", "7", R"("s")", "null"}) {
    Args a;
    Error err = ParseToolArgs(Sprintf(R"({"Raw":%s,"Ratio":"x"})", raw), &a);
    ASSERT_TRUE(err);
    EXPECT_NE(err.Message().find(Sprintf(" Raw:%s ", raw)), std::string::npos) << err.Message();
  }
}

TEST(IsArgumentFinalizedTest, Cases) {
  const char* text = R"({"a":"x","b":"y"})";
  EXPECT_FALSE(IsArgumentFinalized(text, "a", true));
  EXPECT_FALSE(IsArgumentFinalized(text, "a", false));
  EXPECT_FALSE(IsArgumentFinalized(text, "b", false));
  EXPECT_EQ(IsArgumentFinalized(text, "b", true).Message(), "argument b not finalized");
  EXPECT_EQ(IsArgumentFinalized(text, "c", false).Message(), "argument c not found");
  EXPECT_TRUE(IsArgumentFinalized("{", "a", false));
}

TEST(JSONSchemaFromSchemaStringTest, Compiles) {
  EXPECT_FALSE(JSONSchemaFromSchemaString("not json").ok());
  auto c = JSONSchemaFromSchemaString(R"({"type":"object"})");
  ASSERT_TRUE(c.ok());
  EXPECT_FALSE((*c)->Validate(nlohmann::ordered_json::object()));
  EXPECT_TRUE((*c)->Validate(nlohmann::ordered_json(3)));
}

}  // namespace
}  // namespace hov::noctra::utils
