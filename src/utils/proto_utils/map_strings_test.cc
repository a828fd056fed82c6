#include "utils/proto_utils/map_strings.h"

#include <google/protobuf/any.pb.h>
#include <google/protobuf/util/message_differencer.h>

#include <string>

#include "absl/strings/ascii.h"
#include "gtest/gtest.h"
#include "map_strings_test.pb.h"

namespace hov::proto_utils {
namespace {

using testing::Inner;
using testing::Item;

std::string Upper(const std::string& s) { return absl::AsciiStrToUpper(s); }
std::string Same(const std::string& s) { return s; }

Item Sample() {
  Item item;
  item.set_name("name");
  item.add_tags("t1");
  item.add_tags("T2");
  (*item.mutable_labels())["key"] = "value";
  item.mutable_inner()->set_text("inner");
  item.mutable_inner()->set_blob("bytes stay");
  item.mutable_inner()->set_n(7);
  item.add_inners()->set_text("first");
  (*item.mutable_by_id())[3].set_text("by id");
  (*item.mutable_nested_by_name())["nest"].set_text("deep");
  item.set_raw("raw bytes");
  item.mutable_pick_inner()->set_text("picked");
  return item;
}

TEST(MapProtoStringsTest, RewritesEveryStringButNotBytes) {
  const Item source = Sample();
  const std::string before = source.SerializeAsString();
  std::unique_ptr<Item> out = MapProtoStrings(source, Upper);

  EXPECT_EQ(source.SerializeAsString(), before);  // the source is untouched
  EXPECT_EQ(out->name(), "NAME");
  EXPECT_EQ(out->tags(0), "T1");
  EXPECT_EQ(out->tags(1), "T2");
  ASSERT_EQ(out->labels().size(), 1u);
  EXPECT_EQ(out->labels().at("KEY"), "VALUE");  // map keys too
  EXPECT_EQ(out->inner().text(), "INNER");
  EXPECT_EQ(out->inner().blob(), "bytes stay");
  EXPECT_EQ(out->inner().n(), 7);
  EXPECT_EQ(out->inners(0).text(), "FIRST");
  EXPECT_EQ(out->by_id().at(3).text(), "BY ID");
  EXPECT_EQ(out->nested_by_name().at("NEST").text(), "DEEP");
  EXPECT_EQ(out->raw(), "raw bytes");
  EXPECT_EQ(out->pick_inner().text(), "PICKED");
}

TEST(MapProtoStringsTest, ScreenedReturnsSameMessageWhenNothingChanges) {
  auto msg = std::make_shared<const Item>(Sample());
  auto [same, changed] = MapProtoStringsIfChanged<Item>(msg, Same);
  EXPECT_EQ(same.get(), msg.get());
  EXPECT_FALSE(changed);

  auto [copy, changed2] = MapProtoStringsIfChanged<Item>(msg, Upper);
  EXPECT_NE(copy.get(), msg.get());
  EXPECT_TRUE(changed2);
  EXPECT_EQ(msg->name(), "name");
}

TEST(MapProtoStringsTest, KeyCollisionKeepsOneEntry) {
  Item item;
  (*item.mutable_labels())["a"] = "from a";
  (*item.mutable_labels())["A"] = "from A";
  (*item.mutable_labels())["b"] = "kept";
  std::unique_ptr<Item> out =
      MapProtoStrings(item, [](const std::string& s) { return s == "a" ? "A" : s; });
  ASSERT_EQ(out->labels().size(), 2u);
  // "A" and its value are unchanged, so the renamed entry replaces it
  // whichever order the map is visited in.
  EXPECT_EQ(out->labels().at("A"), "from a");
  EXPECT_EQ(out->labels().at("b"), "kept");
}

TEST(MapProtoStringsTest, AnyPayloads) {
  Inner inner;
  inner.set_text("packed");
  Item known;
  known.mutable_payload()->PackFrom(inner);
  std::unique_ptr<Item> out = MapProtoStrings(known, Upper);
  Inner unpacked;
  ASSERT_TRUE(out->payload().UnpackTo(&unpacked));
  EXPECT_EQ(unpacked.text(), "PACKED");

  // A type the registry does not know stays byte for byte.
  Item unknown;
  unknown.mutable_payload()->set_type_url("type.googleapis.com/no.such.Type");
  unknown.mutable_payload()->set_value(inner.SerializeAsString());
  out = MapProtoStrings(unknown, Upper);
  EXPECT_EQ(out->payload().SerializeAsString(), unknown.payload().SerializeAsString());

  // A payload that mayMatch refuses is neither rewritten nor counted by the
  // screening pass.
  auto msg = std::make_shared<const Item>(known);
  MayMatchFunc never = [](std::string_view) { return false; };
  auto [same, changed] = MapProtoStringsScreened<Item>(msg, Upper, never);
  EXPECT_EQ(same.get(), msg.get());
  EXPECT_FALSE(changed);
  MayMatchFunc always = [](std::string_view) { return true; };
  auto [copy, changed2] = MapProtoStringsScreened<Item>(msg, Same, always);
  EXPECT_NE(copy.get(), msg.get());  // screening says "maybe" for any payload
  EXPECT_FALSE(changed2);

  // A payload that does not decode is left alone and the rest still changes.
  Item broken;
  broken.set_name("n");
  broken.mutable_payload()->set_type_url("type.googleapis.com/hov.proto_utils.testing.Inner");
  broken.mutable_payload()->set_value("\xff\xff\xff");
  out = MapProtoStrings(broken, Upper);
  EXPECT_EQ(out->name(), "N");
  EXPECT_EQ(out->payload().value(), "\xff\xff\xff");
}

TEST(NewMessageTest, EmptyMessageOfType) {
  std::unique_ptr<Item> m = NewMessage<Item>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->ByteSizeLong(), 0u);
  EXPECT_EQ(m->GetDescriptor(), Item::descriptor());
}

}  // namespace
}  // namespace hov::proto_utils
