#include "base/json/unmarshal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "absl/time/time.h"
#include "base/json/json.h"
#include "base/json/marshal.h"

namespace hov::unmarshaltest {

enum class Color { kRed = 1, kBlue = 2 };

struct Base {
  std::string Path;
  int Line = 0;
};
HOV_RECORD(Base, (Path, "path"), (Line, "line"));

struct Leaf {
  std::vector<std::string> Names;
  int8_t Small = 0;
};
HOV_RECORD(Leaf, (Names, "names"), (Small, "small"));

struct Doc {
  Base Where;
  std::string Title;
  std::optional<Leaf> Part;
  std::unique_ptr<Leaf> Owned;
  std::map<std::string, int> Counts;
  std::vector<uint8_t> Blob;
  double Ratio = 0;
  bool On = false;
  uint32_t Big = 0;
  Color Shade = Color::kRed;
  absl::Duration Wait;
  int64_t Quoted = 0;
  json::Value Any;
  std::string Hidden;
  std::string Skipped;
};
HOV_RECORD(Doc, (Where, "", R"(embedded:"true")"), (Title, "title"), (Part, "leaf"),
           (Owned, "owned"), (Counts, "counts"), (Blob, "blob"), (Ratio, "ratio"), (On, "on"),
           (Big, "big"), (Shade, "shade"), (Wait, "wait"), (Quoted, "quoted,string"),
           (Any, "any"), (Hidden, "hidden", R"(private:"true")"), (Skipped, "-"));

}  // namespace hov::unmarshaltest

namespace hov::json {
namespace {

using unmarshaltest::Doc;

TEST(UnmarshalTest, FillsEveryKind) {
  Result<Doc> d = Unmarshal<Doc>(R"({
      "path": "a.cc", "LINE": 3, "title": "first", "Title": "last wins",
      "leaf": {"names": ["x", null, "z"], "small": -5}, "owned": {"small": 7},
      "counts": {"a": 1, "b": 2}, "blob": "aGk=", "ratio": 0.25, "on": true,
      "big": 4294967295, "shade": 2, "wait": 1500000000, "quoted": "-42",
      "any": {"k": [1, "two"]}, "hidden": "h", "Skipped": "s", "unknown": 1})");
  ASSERT_TRUE(d.ok()) << d.error().Message();
  EXPECT_EQ(d->Where.Path, "a.cc");  // promoted from the embedded record
  EXPECT_EQ(d->Where.Line, 3);       // without regard to case
  EXPECT_EQ(d->Title, "last wins");
  ASSERT_TRUE(d->Part.has_value());
  EXPECT_THAT(d->Part->Names, ::testing::ElementsAre("x", "", "z"));
  EXPECT_EQ(d->Part->Small, -5);
  ASSERT_NE(d->Owned, nullptr);
  EXPECT_EQ(d->Owned->Small, 7);
  EXPECT_EQ(d->Counts.at("b"), 2);
  EXPECT_EQ(std::string(d->Blob.begin(), d->Blob.end()), "hi");
  EXPECT_EQ(d->Ratio, 0.25);
  EXPECT_TRUE(d->On);
  EXPECT_EQ(d->Big, 4294967295u);
  EXPECT_EQ(d->Shade, unmarshaltest::Color::kBlue);
  EXPECT_EQ(d->Wait, absl::Milliseconds(1500));
  EXPECT_EQ(d->Quoted, -42);
  EXPECT_EQ(Encode(d->Any), R"({"k":[1,"two"]})");
  EXPECT_EQ(d->Hidden, "");  // private: not part of the JSON form
  EXPECT_EQ(d->Skipped, "");

  // What Marshal writes reads back ("quoted" as a string, the duration in nanoseconds).
  Result<std::string> text = Marshal(*d);
  ASSERT_TRUE(text.ok());
  EXPECT_THAT(*text, ::testing::HasSubstr(R"("quoted":"-42")"));
  Result<Doc> again = Unmarshal<Doc>(*text);
  ASSERT_TRUE(again.ok()) << again.error().Message();
  EXPECT_EQ(Marshal(*again).value(), *text);
}

TEST(UnmarshalTest, NullsMergesAndUnknownKeys) {
  Doc d;
  d.Title = "kept";
  d.Counts = {{"old", 1}};
  d.Part = unmarshaltest::Leaf{{"a"}, 1};
  ASSERT_FALSE(UnmarshalInto(
      *Parse(R"({"title":null,"counts":{"new":2},"leaf":{"small":2},"extra":[1]})"), d));
  EXPECT_EQ(d.Title, "kept");                   // null leaves the field
  EXPECT_EQ(d.Counts.size(), 2u);               // maps are decoded into
  EXPECT_THAT(d.Part->Names, ::testing::ElementsAre("a"));  // records too
  EXPECT_EQ(d.Part->Small, 2);

  const UnmarshalOptions strict{.disallow_unknown_fields = true};
  EXPECT_EQ(Unmarshal<Doc>(R"({"leaf":{"nmes":[]}})", strict).error().Message(),
            R"(json: unknown field "nmes")");
  EXPECT_EQ(Unmarshal<Doc>(R"({"hidden":"x"})", strict).error().Message(),
            R"(json: unknown field "hidden")");
  EXPECT_TRUE(Unmarshal<Doc>(R"({"PATH":"p","Leaf":{"NAMES":[]}})", strict).ok());
}

TEST(UnmarshalTest, OneErrorTextForWrongKinds) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {R"({"title":5})", R"(json: cannot unmarshal number into field "title" of type string)"},
      {R"({"line":1.5})", R"(json: cannot unmarshal number 1.5 into field "line" of type int)"},
      {R"({"line":"1"})", R"(json: cannot unmarshal string into field "line" of type int)"},
      {R"({"leaf":{"small":300}})",
       R"(json: cannot unmarshal number 300 into field "leaf.small" of type int8)"},
      {R"({"big":-1})", R"(json: cannot unmarshal number -1 into field "big" of type uint32)"},
      {R"({"leaf":{"names":["a",{}]}})",
       R"(json: cannot unmarshal object into field "leaf.names" of type string)"},
      {R"({"leaf":"x"})",
       R"(json: cannot unmarshal string into field "leaf" of type unmarshaltest.Leaf)"},
      {R"({"counts":[]})",
       R"(json: cannot unmarshal array into field "counts" of type map[string]int)"},
      {R"({"on":"true"})", R"(json: cannot unmarshal string into field "on" of type bool)"},
      {R"({"blob":"%%"})", "illegal base64 data"},
      {R"({"quoted":7})",
       "json: invalid use of ,string struct tag, trying to unmarshal unquoted value into int64"},
      {R"({"quoted":"x"})",
       R"(json: invalid use of ,string struct tag, trying to unmarshal "x" into int64)"},
      {"[1]", "json: cannot unmarshal array into value of type unmarshaltest.Doc"},
  };
  for (const Case& c : cases) {
    Result<Doc> d = Unmarshal<Doc>(c.text);
    ASSERT_FALSE(d.ok()) << c.text;
    EXPECT_EQ(d.error().Message(), c.want) << c.text;
  }
  // Text that is not JSON fails as Parse does.
  EXPECT_NE(As<SyntaxError>(Unmarshal<Doc>("{").error()), nullptr);
}

}  // namespace
}  // namespace hov::json
