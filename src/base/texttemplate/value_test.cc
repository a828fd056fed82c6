#include "base/texttemplate/value.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace hov::texttemplate {
namespace {

struct Thing {
  int n;
};
struct Other {};

Result<Value> Call(const Func& f, std::vector<Value> args) { return f(args); }

std::string ErrText(const Result<Value>& r) { return r.ok() ? "<ok>" : r.error().Message(); }

TEST(ValueTest, KindsEqualityAndObjects) {
  EXPECT_EQ(Value().kind(), Value::Kind::kNull);
  EXPECT_EQ(Value(true).kind(), Value::Kind::kBool);
  EXPECT_EQ(Value(3).kind(), Value::Kind::kInt);
  EXPECT_EQ(Value(uint32_t{3}), Value(int64_t{3}));
  EXPECT_EQ(Value(1.5).kind(), Value::Kind::kFloat);
  EXPECT_EQ(Value("s").kind(), Value::Kind::kString);  // not bool
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_EQ(Value(List{1, "a"}), Value(List{1, "a"}));
  EXPECT_NE(Value(List{1}), Value(List{2}));
  EXPECT_EQ(Value(Map{{"k", List{}}}).AsMap()->at("k").kind(), Value::Kind::kList);

  auto thing = std::make_shared<const Thing>(Thing{7});
  Value v = Value::FromObject(thing, "Thing");
  EXPECT_EQ(v.TypeName(), "Thing");
  EXPECT_EQ(v.AsObject<Thing>(), thing);
  EXPECT_EQ(v.AsObject<Other>(), nullptr);  // a different type is never handed out
  EXPECT_EQ(v, Value::FromObject(thing));
  EXPECT_NE(v, Value::FromObject(std::make_shared<const Thing>(Thing{7})));
}

TEST(MakeFuncTest, ChecksCountAndTypes) {
  Func add = MakeFunc("add", [](int64_t a, int64_t b) { return a + b; });
  EXPECT_EQ(*Call(add, {2, 3}), Value(5));
  EXPECT_EQ(ErrText(Call(add, {2})), "wrong number of args for add: want 2 got 1");
  EXPECT_EQ(ErrText(Call(add, {2, 3, 4})), "wrong number of args for add: want 2 got 3");
  EXPECT_EQ(ErrText(Call(add, {2, "3"})), "add: argument 2: expected int, got string");
  EXPECT_EQ(ErrText(Call(add, {1.0, 3})), "add: argument 1: expected int, got float");

  Func narrow = MakeFunc("narrow", [](int32_t a) { return a; });
  EXPECT_EQ(ErrText(Call(narrow, {int64_t{1} << 40})),
            "narrow: argument 1: expected int in range, got int");

  Func join = MakeFunc("join", [](std::string_view sep, std::vector<std::string> parts) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(sep) : "") + parts[i];
    return out;
  });
  EXPECT_EQ(*Call(join, {",", List{"a", "b"}}), Value("a,b"));
  EXPECT_EQ(*Call(join, {",", Value()}), Value(""));
  EXPECT_EQ(ErrText(Call(join, {",", List{"a", 1}})),
            "join: argument 2: expected list of strings, got an element of type int");
  EXPECT_EQ(ErrText(Call(join, {",", "a"})),
            "join: argument 2: expected list of strings, got string");

  Func get = MakeFunc("get", [](std::shared_ptr<const Thing> t) -> Result<Value> {
    if (t == nullptr) return New("get: no thing");
    return t->n;
  });
  EXPECT_EQ(*Call(get, {Value::FromObject(std::make_shared<const Thing>(Thing{4}))}), Value(4));
  EXPECT_EQ(ErrText(Call(get, {Value()})), "get: no thing");  // a function's own error
  std::string err = ErrText(Call(get, {Value::FromObject(std::make_shared<const Other>(), "O")}));
  EXPECT_NE(err.find("get: argument 1: expected "), std::string::npos) << err;
  EXPECT_NE(err.find("Thing, got O"), std::string::npos) << err;

  Func none = MakeFunc("none", [] { return Result<int>(New("failed")); });
  EXPECT_EQ(ErrText(Call(none, {})), "failed");
}

}  // namespace
}  // namespace hov::texttemplate
