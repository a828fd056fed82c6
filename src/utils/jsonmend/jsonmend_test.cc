#include "utils/jsonmend/jsonmend.h"

#include <google/protobuf/duration.pb.h>
#include <google/protobuf/struct.pb.h>

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "utils/jsonmend/tokenizer.h"

namespace hov::utils {
namespace {

using ::testing::ElementsAre;

TEST(MendPartialJsonTest, Table) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"", "{}"},
      {R"({"a": 1})", R"({"a": 1})"},                 // a complete object is untouched
      {R"(  {"a": [1, 2]}  )", R"(  {"a": [1, 2]}  )"},
      {R"({"path": "src/ma)", R"({"path": "src/ma"})"},  // open string closed
      {R"({"a": {"b": [1, 2)", R"({"a": {"b": [1, 2]}})"},
      {R"({"a": 1, )", R"({"a": 1, })"},              // comma kept: still not parseable
      {R"({"a": "x", "b)", R"({"a": "x", "b"})"},     // cut key closed
      {R"({"a": tr)", R"({"a": tr})"},                // cut literal stays cut
      {R"({"a": "q\)", R"({"a": "q\})"},              // cut escape stays cut
      {R"([1, 2])", R"([1, 2])"},                     // arrays are mended like prefixes
      {R"({"a": "}{]", "b": [)", R"({"a": "}{]", "b": []})"},  // delimiters in strings ignored
  };
  for (const auto& c : cases) {
    Result<std::string> r = MendPartialJson(c.in);
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().Message();
    EXPECT_EQ(*r, c.want) << c.in;
  }
}

TEST(MendPartialJsonTest, SyntaxErrorsAreReturned) {
  struct Case {
    std::string in;
    std::string error;
  } cases[] = {
      {R"({"a" 1})", "invalid character '1' after object key"},
      {R"({"a": 1 "b")", "invalid character '\"' after object key:value pair"},
      {R"([1 2)", "invalid character '2' after array element"},
      {R"({"a": nul!)", "invalid character '!' in literal null (expecting 'l')"},
      {R"({"a": -x)", "invalid character 'x' in numeric literal"},
      // A NUL byte is a character like any other, never the end of the text.
      {std::string("{\"a\":1}\0{\"b\":2}", 15), "invalid character '\\x00' looking for beginning of value"},
      {std::string("{\"a\":\"x\0", 9), "invalid character '\\x00' in string literal"},
  };
  for (const auto& c : cases) {
    Result<std::string> r = MendPartialJson(c.in);
    ASSERT_FALSE(r.ok()) << c.in << " mended to " << *r;
    EXPECT_EQ(r.error().Message(), c.error) << c.in;
  }
}

TEST(GetTopLevelKeysOrderedTest, KeysInWrittenOrder) {
  Result<std::vector<std::string>> keys = GetTopLevelKeysOrdered(
      R"({"z": {"inner": [1, {"deep": 2}]}, "a": [], "m": "x", "a": null, "\u00e9\n": 1})");
  ASSERT_TRUE(keys.ok()) << keys.error().Message();
  EXPECT_THAT(*keys, ElementsAre("z", "a", "m", "a", "\xC3\xA9\n"));

  Result<std::vector<std::string>> cut = GetTopLevelKeysOrdered(R"({"a": 1, "b": [2], "c": {"d)");
  EXPECT_FALSE(cut.ok());
  EXPECT_FALSE(GetTopLevelKeysOrdered(R"({"a": 1)").ok());
  EXPECT_TRUE(Is(GetTopLevelKeysOrdered("").error(), ErrEOF));
  EXPECT_EQ(GetTopLevelKeysOrdered("[1]").error().Message(),
            "expected JSON object to start with '{'");

  // A value nested far deeper than a thread's stack could follow is skipped all the same.
  const std::string deep = R"({"a": )" + std::string(1000000, '[') + std::string(1000000, ']') +
                           R"(, "b": {"c": [{}]}})";
  Result<std::vector<std::string>> deep_keys = GetTopLevelKeysOrdered(deep);
  ASSERT_TRUE(deep_keys.ok()) << deep_keys.error().Message();
  EXPECT_THAT(*deep_keys, ElementsAre("a", "b"));
  EXPECT_FALSE(GetTopLevelKeysOrdered(std::string("{\"a\":1,\0\"b\":2}", 15)).ok());
}

// Mending counts nesting on the heap too: a cut-off text far deeper than any stack is closed.
TEST(MendPartialJsonTest, DeepTextIsClosed) {
  const std::string open = R"({"a": )" + std::string(1000000, '[') + R"({"b": "x)";
  Result<std::string> mended = MendPartialJson(open);
  ASSERT_TRUE(mended.ok()) << mended.error().Message();
  EXPECT_EQ(*mended, open + "\"}" + std::string(1000000, ']') + "}");
}

TEST(MarshalSliceOfProtosTest, JoinsWithCommaNewline) {
  google::protobuf::Duration d;
  d.set_seconds(3);
  google::protobuf::Struct s;
  (*s.mutable_fields())["html"].set_string_value("<a&b>");
  std::vector<const google::protobuf::Message*> msgs = {&d, &s};
  Result<std::string> out = MarshalSliceOfProtos(msgs);
  ASSERT_TRUE(out.ok()) << out.error().Message();
  EXPECT_EQ(*out, "[\"3s\",\n{\"html\":\"\\u003ca\\u0026b\\u003e\"}]");
  EXPECT_EQ(*MarshalSliceOfProtos({}), "[]");
}

}  // namespace
}  // namespace hov::utils
