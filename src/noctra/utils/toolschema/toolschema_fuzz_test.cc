// Mutation fuzzing of what a model or a tool provider hands the tool layer: schema texts made
// strict and checked against arguments, and arguments decoded into a record with a JSON-valued
// field. Seeds hold deep schemas, a NUL byte between two argument objects and a type error
// beside a JSON value (its error message prints the half-filled record).
#include <string>
#include <vector>

#include "base/json/parse.h"
#include "chat_pb/chat.pb.h"
#include "gtest/gtest.h"
#include "noctra/utils/toolschema/strict.h"
#include "noctra/utils/toolschema/toolschema.h"
#include "testing/fuzz/fuzz.h"

namespace hov::noctra::utils {
namespace {

struct FuzzArgs {
  std::string Path;
  std::optional<int> Line;
  std::vector<std::string> Tags;
  nlohmann::ordered_json Raw;
};
HOV_RECORD(FuzzArgs, (Path, "", R"(jsonschema:"required")"), (Line, "", R"(jsonschema:"minimum=0")"),
           (Tags, "", R"(jsonschema:"uniqueItems=true")"), (Raw, ""));

TEST(ToolSchemaFuzz, StrictSchemasAndArguments) {
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += R"({"properties":{"a":)";
  deep += "{}" + std::string(40000, '}');
  const std::vector<std::string> seeds = {
      ToJSONSchemaString(FuzzArgs{}),
      R"({"Path":"a","Line":3,"Tags":["x","y"],"Raw":{"k":[1,null]}})",
      R"({"Raw":{"k":1},"Line":"x"})",
      R"({"Raw":7,"Tags":{}})",
      std::string("{\"Path\":\"a\"}\0{\"b\":2}", 21),
      deep,
      R"({"anyOf":[{"properties":{"a":{}}}],"$defs":{"d":{"properties":{}}},"properties":{"b":{"$ref":"#/$defs/d"}}})",
  };
  brm::chat_pb::ChatToolDefinition args_def;
  args_def.set_json_schema_string(ToJSONSchemaString(FuzzArgs{}));
  testutil::fuzz::Options options;
  options.dictionary = {"{", "}", "[", "]", "\"properties\":{", "\"anyOf\":[", "\"$ref\":\"#\"",
                        "\"Raw\":", "\"Line\":", std::string(1, '\0'), "null", ","};
  testutil::fuzz::Run(
      seeds,
      [&](std::string_view in) {
        Result<std::string> strict = MakeSchemaStrict(in);
        if (strict.ok()) EXPECT_TRUE(json::Parse(*strict).ok()) << *strict;
        brm::chat_pb::ChatToolDefinition as_schema;
        as_schema.set_json_schema_string(std::string(in));
        (void)CheckStrict(&as_schema, R"({"Path":"a","Tags":["x"]})");
        (void)CheckStrict(&args_def, in);
        FuzzArgs args;
        Error err = ParseToolArgs(in, &args);
        (void)err.Message();
        (void)IsArgumentFinalized(in, "Path", true);
      },
      options);
}

}  // namespace
}  // namespace hov::noctra::utils
