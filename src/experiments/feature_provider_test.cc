#include "experiments/feature_provider.h"

#include "base/errors/os_errors.h"
#include "experiments/faskor.h"
#include "experiments/mock.h"
#include "experiments/noop.h"
#include "gtest/gtest.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"
#include "v1internal_pb/skyloom.pb.h"

namespace hov::experiments {
namespace {

using ::brm::trevoxa_common_pb::ExperimentWithVariant;

TEST(NoOpFeatureProviderTest, AnswersEveryNameWithZeroAndLeavesMessageAlone) {
  NoOpFeatureProviderFactory factory;
  auto p = factory.NewProvider(Context::Background(), brm::trevoxa_common_pb::MODEL_UNSPECIFIED);
  for (std::string_view name : {"", "enable-pty"}) {
    EXPECT_FALSE(p->IsEnabled(name));
    EXPECT_EQ(p->GetBool(name), std::nullopt);
    EXPECT_EQ(p->GetInt(name), std::nullopt);
    EXPECT_EQ(p->GetString(name), std::nullopt);
    EXPECT_EQ(p->GetStringList(name), std::nullopt);
    ExperimentWithVariant msg;
    msg.set_key_string("kept");
    auto found = p->GetProto(name, &msg);
    ASSERT_TRUE(found.ok());
    EXPECT_FALSE(*found);
    EXPECT_EQ(msg.key_string(), "kept");
  }
  EXPECT_EQ(p->GetExperimentConfig(), nullptr);
  EXPECT_TRUE(p->GetExperimentIDs().empty());
}

TEST(MockFeatureProviderTest, EnabledEntryGatesTypedValues) {
  auto m = NewMockFeatureProvider();
  m->SetString("flag", "text");
  m->SetStringList("list", {"a", "b"});
  EXPECT_EQ(m->GetString("flag"), "text");
  EXPECT_EQ(m->GetBool("flag"), true);

  m->SetIsEnabled("flag", false);
  m->SetIsEnabled("list", false);
  EXPECT_EQ(m->GetString("flag"), std::nullopt);
  EXPECT_EQ(m->GetBool("flag"), false);  // present, and off
  EXPECT_FALSE(m->IsEnabled("flag"));
  EXPECT_EQ(m->GetStringList("list"), std::nullopt);

  m->SetIsEnabled("flag", true);
  EXPECT_EQ(m->GetString("flag"), "text");
  EXPECT_EQ(m->GetBool("never-set"), std::nullopt);
  // A flag only switched on has no typed value.
  m->SetIsEnabled("bare", true);
  EXPECT_EQ(m->GetString("bare"), std::nullopt);
  EXPECT_EQ(m->GetInt("bare"), std::nullopt);
}

TEST(MockFeatureProviderTest, GetIntFallsBackToDecimalStrings) {
  struct Case {
    std::string text;
    std::optional<int64_t> want;
  };
  for (const Case& c : std::vector<Case>{{"42", 42},
                                         {"-7", -7},
                                         {"+3", 3},
                                         {"4.2", std::nullopt},
                                         {"", std::nullopt},
                                         {" 1", std::nullopt},
                                         {"9223372036854775808", std::nullopt}}) {
    auto m = NewMockFeatureProvider();
    m->SetString("n", c.text);
    EXPECT_EQ(m->GetInt("n"), c.want) << c.text;
  }
  auto m = NewMockFeatureProvider();
  m->SetString("n", "1");
  m->SetInt("n", 9);  // an int entry wins over the string
  EXPECT_EQ(m->GetInt("n"), 9);
}

TEST(MockFeatureProviderTest, GetProtoFromJsonStringOrStoredMessage) {
  auto m = NewMockFeatureProvider();
  m->SetString("json", R"({"keyString": "k", "disabled": true})");
  ExperimentWithVariant out;
  out.set_string("stale");
  auto found = m->GetProto("json", &out);
  ASSERT_TRUE(found.ok()) << found.error().Message();
  EXPECT_TRUE(*found);
  EXPECT_EQ(out.key_string(), "k");
  EXPECT_TRUE(out.disabled());
  EXPECT_FALSE(out.has_string());  // the target was reset

  m->SetString("bad", R"({"noSuchField": 1})");
  EXPECT_FALSE(m->GetProto("bad", &out).ok());

  auto stored = std::make_shared<ExperimentWithVariant>();
  stored->set_key_string("first");
  m->SetProto("msg", stored);
  stored->set_key_string("changed later");  // the mock keeps the message itself
  ASSERT_TRUE(m->GetProto("msg", &out).ok());
  EXPECT_EQ(out.key_string(), "changed later");

  // A stored message of another type is an error, not a crash.
  brm::trevoxa_common_pb::ExperimentConfig other;
  EXPECT_FALSE(m->GetProto("msg", &other).ok());

  m->SetIsEnabled("msg", false);
  auto off = m->GetProto("msg", &out);
  ASSERT_TRUE(off.ok());
  EXPECT_FALSE(*off);
}

TEST(IsLoadedTest, FollowsTheProviderKind) {
  NoOpFeatureProvider noop;
  auto mock = NewMockFeatureProvider();
  velmar::internal::skyloom::v1internal::ListExperimentsResponse resp;
  EXPECT_FALSE(IsLoaded(nullptr));
  EXPECT_FALSE(IsLoaded(&noop));
  EXPECT_TRUE(IsLoaded(mock.get()));
  EXPECT_TRUE(IsLoaded(NewFaskorAdapterFromResponse(&resp).get()));
  EXPECT_FALSE(IsLoaded(NewFaskorAdapterFromResponse(nullptr).get()));
}

}  // namespace
}  // namespace hov::experiments
