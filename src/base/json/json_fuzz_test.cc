// Mutation fuzzing of the JSON reader and the record decoder, seeded with the inputs that once
// crashed or fooled them: a NUL byte before a second value, nesting far past the bound, and a
// record whose JSON-valued field is printed in a decode error.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json/parse.h"
#include "base/json/unmarshal.h"
#include "gtest/gtest.h"
#include "testing/fuzz/fuzz.h"

namespace hov::json {
namespace {

struct FuzzRecord {
  std::string Name;
  int64_t Count = 0;
  std::vector<double> List;
  std::map<std::string, int> Attrs;
  std::optional<std::string> Note;
  Value Raw;
};
HOV_RECORD(FuzzRecord, (Name, "name"), (Count, "count"), (List, "list"), (Attrs, "attrs"),
           (Note, "note"), (Raw, "raw"));

TEST(JsonFuzz, ParseAndUnmarshalAgree) {
  const std::vector<std::string> seeds = {
      R"({"name":"x","count":3,"list":[1.5,-2e3],"attrs":{"a":1},"note":null,"raw":{"k":[1]}})",
      std::string("{\"a\":1}\0{\"b\":2}", 15),
      std::string(100000, '[') + std::string(100000, ']'),
      R"({"raw":7,"count":"x"})",
      R"({"raw":"s","list":{}})",
      R"([1, 2, /* c */ 3,] // t)",
      R"("\ud800\u00e9\n" )",
      "18446744073709551615",
      "-9223372036854775808",
  };
  testutil::fuzz::Options options;
  options.dictionary = {"{", "[", "\"a\":", ",", "}", "]", "\"raw\":", "\"count\":", "null",
                        "1e309", "\\u0000", std::string(1, '\0'), "/*", "//"};
  testutil::fuzz::Run(
      seeds,
      [](std::string_view in) {
        Result<Value> v = Parse(in);
        EXPECT_EQ(v.ok(), !Validate(in));
        if (v.ok()) {
          Result<Value> again = Parse(Encode(*v));
          ASSERT_TRUE(again.ok()) << again.error().Message();
          EXPECT_EQ(Encode(*again), Encode(*v));
          (void)Sprintf("%v %+v %q", *v, *v, *v);
        }
        (void)Parse<nlohmann::json>(in, {.comments = true, .trailing_commas = true});
        (void)RawMembers(in);
        FuzzRecord r;
        Error err = v.ok() ? UnmarshalInto(*v, r) : v.error();
        // A decode error names the half-filled record, as tool-argument errors do.
        (void)Sprintf("%+v: %v", r, err);
      },
      options);
}

}  // namespace
}  // namespace hov::json
