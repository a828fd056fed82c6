#include "base/record/record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hov::demo {

struct Inner {
  int N = 0;
  bool On = false;
};
HOV_RECORD(Inner, (N), (On));

struct Outer {
  std::string Name;
  int Count = 0;
  Inner In;
  std::vector<std::string> Tags;
  std::optional<int> Maybe;
};
HOV_RECORD(Outer, (Name, "name"), (Count, "count,omitempty", "minimum=0"), (In, "in"),
           (Tags, "tags"), (Maybe, "-"));

}  // namespace hov::demo

namespace hov::record {
namespace {

using demo::Inner;
using demo::Outer;

TEST(RecordTest, FieldDescriptions) {
  static_assert(kFieldCount<Outer> == 5);
  static_assert(!Recorded<int>);
  constexpr auto fields = Fields<Outer>();
  static_assert(std::get<0>(fields).JsonName() == "name");
  static_assert(std::get<1>(fields).JsonName() == "count");
  static_assert(std::get<1>(fields).OmitEmpty());
  static_assert(!std::get<1>(fields).AsString());
  static_assert(std::get<1>(fields).schema == "minimum=0");
  static_assert(std::get<4>(fields).Skipped());
  static_assert(std::get<1>(Fields<Inner>()).member == &Inner::On);
  static_assert(std::get<0>(Fields<Inner>()).JsonName() == "N");  // no tag: the member name

  std::vector<std::string_view> names;
  ForEachField<Outer>([&](const auto& f) { names.push_back(f.name); });
  EXPECT_EQ(names, (std::vector<std::string_view>{"Name", "Count", "In", "Tags", "Maybe"}));
}

TEST(RecordTest, FormatterVerbs) {
  Outer o{"a b", 3, {7, true}, {"x", "y"}, std::nullopt};
  struct Case {
    std::string got;
    const char* want;
  } cases[] = {
      {Sprintf("%v", o), "{a b 3 {7 true} [x y] <nil>}"},
      {Sprintf("%+v", o), "{Name:a b Count:3 In:{N:7 On:true} Tags:[x y] Maybe:<nil>}"},
      {Sprintf("%#v", Inner{7, true}), "demo.Inner{N:7, On:true}"},
      {Sprintf("%#v", std::map<std::string, Inner>{{"k", {}}}),
       "map[string]demo.Inner{\"k\":demo.Inner{N:0, On:false}}"},
      {Sprintf("%d", Inner{7, false}), "{7 %!d(bool=false)}"},
      {Sprintf("%v", std::vector<Inner>{{1, false}, {2, true}}), "[{1 false} {2 true}]"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);

  // Pointers: "&{...}" at the top, the address when nested, "<nil>" when null.
  Inner in{7, true};
  const Inner* null_in = nullptr;
  auto shared = std::make_shared<Inner>(in);
  EXPECT_EQ(Sprintf("%+v", &in), "&{N:7 On:true}");
  EXPECT_EQ(Sprintf("%v", shared), "&{7 true}");
  EXPECT_EQ(Sprintf("%v", null_in), "<nil>");
  EXPECT_EQ(Sprintf("%T", &in), "*demo.Inner");
  EXPECT_THAT(Sprintf("%v", std::vector<const Inner*>{&in}),
              ::testing::MatchesRegex("\\[0x[0-9a-f]+\\]"));
  EXPECT_EQ(Sprintf("%#v", o).substr(0, 22), "demo.Outer{Name:\"a b\",");
}

}  // namespace
}  // namespace hov::record
