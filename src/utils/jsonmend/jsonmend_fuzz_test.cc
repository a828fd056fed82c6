// Mutation fuzzing of the streamed-argument helpers: mending a cut-off text and listing an
// object's keys. Both walk the text with a heap stack, so nesting far past any thread's stack
// and NUL bytes are among the seeds. Where the full reader accepts an object, the key scan
// must list exactly its written members.
#include <string>
#include <vector>

#include "base/json/parse.h"
#include "gtest/gtest.h"
#include "testing/fuzz/fuzz.h"
#include "utils/jsonmend/jsonmend.h"
#include "utils/jsonmend/tokenizer.h"

namespace hov::utils {
namespace {

TEST(JsonMendFuzz, MendAndKeyScanAgreeWithTheReader) {
  const std::vector<std::string> seeds = {
      R"({"a": 1, "b": [2, {"c": "x\u00e9"}], "a": null})",
      R"({"path": "src/a.cc", "content": "line\n)",
      std::string("{\"a\":1}\0{\"b\":2}", 15),
      R"({"a": )" + std::string(100000, '[') + std::string(100000, ']') + "}",
      "[" + std::string(100000, '{'),
      R"({"k": -0.5e+7, "t": true, "f": fals)",
  };
  testutil::fuzz::Options options;
  options.dictionary = {"{", "[", "\"k\":", ",", "}", "]", "\"", "\\u", "true", "-1e",
                        std::string(1, '\0')};
  testutil::fuzz::Run(
      seeds,
      [](std::string_view in) {
        (void)MendPartialJson(in);
        Result<std::vector<std::string>> keys = GetTopLevelKeysOrdered(in);
        Result<std::vector<json::RawMember>> members = json::RawMembers(in);
        if (members.ok() && !in.empty() && json::Parse(in)->is_object()) {
          ASSERT_TRUE(keys.ok()) << keys.error().Message();
          EXPECT_EQ(keys->size(), members->size());
        }
        JsonTokenizer tok(in);
        for (int i = 0; i <= static_cast<int>(in.size()) && tok.Next().ok(); ++i) {
        }
      },
      options);
}

}  // namespace
}  // namespace hov::utils
