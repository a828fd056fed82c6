#include "noctra/utils/runningtasks/templatefuncs.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/noctra/steps.h"

namespace hov::noctra::utils {
namespace {

using texttemplate::List;
using texttemplate::Value;

std::string ErrText(const Result<Value>& r) { return r.ok() ? "<ok>" : r.error().Message(); }

TEST(TrajectoryUtilsTemplateFuncMapTest, Entries) {
  texttemplate::FuncMap funcs = GetTrajectoryUtilsTemplateFuncMap();
  ASSERT_EQ(funcs.size(), 3u);
  auto call = [&](const std::string& name, std::vector<Value> args) {
    return funcs.at(name)(args);
  };

  EXPECT_EQ(*call("add", {2, 40}), Value(42));
  EXPECT_EQ(*call("add", {INT64_MAX, 1}), Value(INT64_MIN));  // wraps, no undefined overflow
  EXPECT_EQ(ErrText(call("add", {2})), "wrong number of args for add: want 2 got 1");

  std::shared_ptr<const ReadOnlyTrajectory> t = testutil::TrajectoryFromText(R"pb(
    steps { metadata { tool_call { name: "a" } } }
    steps {}
    steps { metadata { tool_call { name: "b" } } }
    steps { metadata { tool_call { name: "c" } } }
  )pb");
  Value traj = Value::FromObject(t);
  EXPECT_EQ(*call("GetNumToolCallsBetweenIndices", {traj, 0, 4}), Value(3));
  EXPECT_EQ(*call("GetNumToolCallsBetweenIndices", {traj, 1, 3}), Value(1));
  EXPECT_EQ(*call("GetNumToolCallsBetweenIndices", {traj, 2, INT32_MAX}), Value(2));
  EXPECT_EQ(ErrText(call("GetNumToolCallsBetweenIndices", {Value(), 0, 1})),
            "GetNumToolCallsBetweenIndices: no trajectory");
  std::string err = ErrText(call("GetNumToolCallsBetweenIndices", {"t", 0, 1}));
  EXPECT_EQ(err.rfind("GetNumToolCallsBetweenIndices: argument 1: expected ", 0), 0u) << err;

  EXPECT_EQ(*call("FormatWithXMLTag", {"rules", List{"a", "b"}}), Value("<rules>\na\nb\n</rules>"));
  EXPECT_EQ(*call("FormatWithXMLTag", {"rules", List{}}), Value(""));
  EXPECT_EQ(ErrText(call("FormatWithXMLTag", {"rules", "a"})),
            "FormatWithXMLTag: argument 2: expected list of strings, got string");
}

}  // namespace
}  // namespace hov::noctra::utils
