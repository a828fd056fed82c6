#include "experiments/faskor.h"

#include <atomic>

#include "absl/synchronization/notification.h"
#include "gtest/gtest.h"
#include "noctra/utils/engineerrors/foreign_errors.h"
#include "testing/fixtures/report_capture.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"
#include "v1internal_pb/available_models.pb.h"
#include "v1internal_pb/skyloom.pb.h"

namespace hov::experiments {
namespace {

namespace tc = ::brm::trevoxa_common_pb;
using v1internal::FetchAvailableModelsResponse;
using v1internal::ListExperimentsRequest;
using v1internal::ListExperimentsResponse;

constexpr Model kM1 = tc::MODEL_PLACEHOLDER_M50;
constexpr Model kM2 = tc::MODEL_PLACEHOLDER_M9;

// Answers with whatever the test set last; records the requests it got.
class FakeClient final : public FaskorClient {
 public:
  void SetExperiments(Result<std::shared_ptr<const ListExperimentsResponse>> r) {
    absl::MutexLock l(&mu_);
    experiments_ = std::move(r);
  }
  void SetModels(Result<std::shared_ptr<const FetchAvailableModelsResponse>> r) {
    absl::MutexLock l(&mu_);
    models_ = std::move(r);
  }
  // Makes ListExperiments block until Release.
  void Block() { blocked_ = true; }
  void Release() { release_.Notify(); }
  std::string LastUpdateChannel() {
    absl::MutexLock l(&mu_);
    return last_channel_;
  }

  Result<std::shared_ptr<const FetchAvailableModelsResponse>> FetchAvailableModels(
      const Context&) override {
    absl::MutexLock l(&mu_);
    return models_;
  }
  Result<std::shared_ptr<const ListExperimentsResponse>> ListExperiments(
      const Context&, const ListExperimentsRequest& req) override {
    if (blocked_) release_.WaitForNotification();
    absl::MutexLock l(&mu_);
    last_channel_ = req.has_metadata() ? req.metadata().update_channel() : "<none>";
    return experiments_;
  }

 private:
  absl::Mutex mu_;
  Result<std::shared_ptr<const ListExperimentsResponse>> experiments_{
      std::shared_ptr<const ListExperimentsResponse>()};
  Result<std::shared_ptr<const FetchAvailableModelsResponse>> models_{
      std::shared_ptr<const FetchAvailableModelsResponse>()};
  std::string last_channel_;
  std::atomic<bool> blocked_{false};
  absl::Notification release_;
};

// Global flags: "a" bool true, "x" int 5, "y" string "polled", "off" bool false, "none" no
// value, "list" a string list; experiment ids 3, 1.
std::shared_ptr<const ListExperimentsResponse> GlobalListing() {
  auto r = std::make_shared<ListExperimentsResponse>();
  r->add_experiment_ids(3);
  r->add_experiment_ids(1);
  auto add = [&](const char* name) {
    auto* f = r->add_flags();
    f->set_name(name);
    return f;
  };
  add("a")->set_bool_value(true);
  add("x")->set_int_value(4);
  add("x")->set_int_value(5);  // a later flag of the same name wins
  add("y")->set_string_value("polled");
  add("off")->set_bool_value(false);
  add("none");
  auto* l = add("list")->mutable_string_list_value();
  l->add_values("p");
  l->add_values("<q>");
  add("fl")->set_float_value(0.1);
  add("ints")->mutable_int32_list_value()->add_values(1);
  return r;
}

// M1 replaces "x" (shared set "s1" gives 6, its own values 7) and ignores "a"; ids 1, 2.
std::shared_ptr<const FetchAvailableModelsResponse> ModelListing() {
  auto r = std::make_shared<FetchAvailableModelsResponse>();
  r->add_experiment_ids(1);
  r->add_experiment_ids(2);
  (*(*r->mutable_shared_model_experiments())["s1"].mutable_experiments())["x"].set_int_value(6);
  (*(*r->mutable_shared_model_experiments())["s1"].mutable_experiments())["z"].set_string_value(
      "shared");
  auto& d = (*r->mutable_models())["m1"];
  d.set_model(kM1);
  d.add_model_experiment_ids("s1");
  (*d.mutable_model_experiments()->mutable_experiments())["x"].set_int_value(7);
  (*d.mutable_model_experiments()->mutable_experiments())["empty"];  // no value: skipped
  d.add_ignore_experiment_names("a");
  return r;
}

std::shared_ptr<FaskorStateCache> PolledCache(std::shared_ptr<FakeClient> client) {
  client->SetExperiments(GlobalListing());
  client->SetModels(ModelListing());
  auto cache = NewFaskorStateCache(client, absl::Minutes(1), "");
  cache->Poll(Context::Background());
  return cache;
}

TEST(FaskorStateCacheTest, EmptyBeforeFirstPoll) {
  auto cache = NewFaskorStateCache(std::make_shared<FakeClient>(), absl::Minutes(1), "");
  for (Model m : {tc::MODEL_UNSPECIFIED, kM1}) EXPECT_TRUE(cache->GetEffectiveFlags(m)->empty());
  // Never started: the adapter does not wait.
  auto p = NewFaskorAdapter(Context::Background(), cache, kM1);
  EXPECT_TRUE(p->GetExperimentIDs().empty());
  EXPECT_FALSE(p->IsEnabled("a"));
  EXPECT_FALSE(IsLoaded(p.get()));
  EXPECT_FALSE(IsLoaded(NewFaskorAdapter(Context::Background(), nullptr, kM1).get()));
}

TEST(FaskorStateCacheTest, ModelFlagsReplaceAndIgnoreGlobalOnesForThatModelOnly) {
  auto cache = PolledCache(std::make_shared<FakeClient>());
  auto factory = NewFaskorFactory(cache);
  auto m1 = factory->NewProvider(Context::Background(), kM1);
  auto m2 = factory->NewProvider(Context::Background(), kM2);  // no model data
  EXPECT_FALSE(m1->IsEnabled("a"));
  EXPECT_EQ(m1->GetBool("a"), std::nullopt);
  EXPECT_EQ(m1->GetInt("x"), 7);
  EXPECT_EQ(m1->GetString("z"), "shared");
  EXPECT_FALSE(m1->IsEnabled("empty"));
  EXPECT_EQ(m1->GetString("y"), "polled");

  EXPECT_TRUE(m2->IsEnabled("a"));
  EXPECT_EQ(m2->GetInt("x"), 5);
  EXPECT_EQ(m2->GetString("z"), std::nullopt);
  EXPECT_TRUE(IsLoaded(m1.get()));
  EXPECT_EQ(m1->GetExperimentIDs(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(cache->GetEffectiveExperimentIDs(), (std::vector<int32_t>{1, 2, 3}));
}

TEST(FaskorAdapterTest, QueriesByValueKind) {
  auto p = NewFaskorAdapterFromResponse(GlobalListing().get());
  struct Case {
    const char* name;
    bool enabled;
    std::optional<bool> b;
    std::optional<int64_t> i;
    std::optional<std::string> s;
  };
  for (const Case& c : std::vector<Case>{
           {"a", true, true, std::nullopt, std::nullopt},
           {"off", false, false, std::nullopt, std::nullopt},
           {"none", false, std::nullopt, std::nullopt, std::nullopt},
           {"x", true, std::nullopt, 5, std::nullopt},
           {"y", true, std::nullopt, std::nullopt, "polled"},
           {"list", true, std::nullopt, std::nullopt, std::nullopt},
           {"ints", true, std::nullopt, std::nullopt, std::nullopt},
           {"missing", false, std::nullopt, std::nullopt, std::nullopt},
       }) {
    EXPECT_EQ(p->IsEnabled(c.name), c.enabled) << c.name;
    EXPECT_EQ(p->GetBool(c.name), c.b) << c.name;
    EXPECT_EQ(p->GetInt(c.name), c.i) << c.name;
    EXPECT_EQ(p->GetString(c.name), c.s) << c.name;
  }
  EXPECT_EQ(p->GetStringList("list"), (std::vector<std::string>{"p", "<q>"}));
  EXPECT_EQ(p->GetStringList("y"), std::nullopt);
  EXPECT_EQ(p->GetExperimentIDs(), (std::vector<int32_t>{3, 1}));
}

TEST(FaskorAdapterTest, GetProto) {
  auto r = std::make_shared<ListExperimentsResponse>();
  auto add = [&](const char* name, const char* value) {
    auto* f = r->add_flags();
    f->set_name(name);
    if (value != nullptr) f->set_string_value(value);
    return f;
  };
  add("good", R"({"keyString": "k", "unknownField": 1})");
  add("empty", "");
  add("broken", "{");
  add("novalue", nullptr);
  add("int", nullptr)->set_int_value(1);
  auto p = NewFaskorAdapterFromResponse(r.get());

  tc::ExperimentWithVariant out;
  auto good = p->GetProto("good", &out);
  ASSERT_TRUE(good.ok()) << good.error().Message();  // unknown fields are ignored here
  EXPECT_TRUE(*good);
  EXPECT_EQ(out.key_string(), "k");
  for (const char* name : {"empty", "missing"}) {
    auto r2 = p->GetProto(name, &out);
    ASSERT_TRUE(r2.ok()) << name;
    EXPECT_FALSE(*r2) << name;
  }
  EXPECT_FALSE(p->GetProto("broken", &out).ok());
  for (const char* name : {"novalue", "int"}) {
    auto r2 = p->GetProto(name, &out);
    ASSERT_FALSE(r2.ok()) << name;
    EXPECT_EQ(r2.error().Message(), "flag value is not a string suitable for proto unmarshaling");
  }
}

TEST(FaskorAdapterTest, ExperimentConfigPayloads) {
  auto cfg = NewFaskorAdapterFromResponse(GlobalListing().get())->GetExperimentConfig();
  ASSERT_NE(cfg, nullptr);
  absl::flat_hash_map<std::string, tc::ExperimentWithVariant> by_key;
  for (const auto& e : cfg->experiments()) {
    EXPECT_EQ(e.source(), tc::EXPERIMENT_SOURCE_LANGUAGE_SERVER);
    by_key[e.key_string()] = e;
  }
  ASSERT_EQ(by_key.size(), 8u);
  EXPECT_FALSE(by_key["a"].disabled());
  EXPECT_EQ(by_key["a"].payload_case(), tc::ExperimentWithVariant::PAYLOAD_NOT_SET);
  EXPECT_TRUE(by_key["off"].disabled());
  EXPECT_EQ(by_key["x"].string(), "5");
  EXPECT_EQ(by_key["fl"].string(), "0.1");
  EXPECT_EQ(by_key["y"].string(), "polled");
  EXPECT_EQ(by_key["list"].json(), R"(["p","\u003cq\u003e"])");
  EXPECT_EQ(by_key["ints"].payload_case(), tc::ExperimentWithVariant::PAYLOAD_NOT_SET);
  EXPECT_EQ(by_key["none"].payload_case(), tc::ExperimentWithVariant::PAYLOAD_NOT_SET);
}

TEST(FaskorStateCacheTest, OverridesReachOnlyModelAdapters) {
  auto client = std::make_shared<FakeClient>();
  auto cache = PolledCache(client);
  int calls = 0;
  cache->AddUpdateListener([&] { ++calls; });
  EXPECT_EQ(calls, 1);  // added after the first poll: called at once
  OverrideMap o{{"off", true}, {"y", false}};
  cache->SetLocalOverrides(&o);
  EXPECT_EQ(calls, 2);
  o["off"] = false;  // the cache keeps its own copy

  auto model = NewFaskorAdapter(Context::Background(), cache, kM2);
  auto polled = NewPolledFaskorAdapter(Context::Background(), cache);
  EXPECT_TRUE(model->IsEnabled("off"));
  EXPECT_EQ(model->GetBool("off"), true);
  EXPECT_EQ(model->GetString("y"), "polled");  // overrides never touch typed values
  EXPECT_FALSE(polled->IsEnabled("off"));
  EXPECT_EQ(polled->GetBool("off"), false);
  auto cfg = model->GetExperimentConfig();
  for (const auto& e : cfg->experiments()) {
    if (e.key_string() == "off") EXPECT_TRUE(e.disabled());  // overrides stay out of it
  }

  cache->SetLocalOverrides(nullptr);
  EXPECT_FALSE(NewFaskorAdapter(Context::Background(), cache, kM2)->IsEnabled("off"));
}

TEST(FaskorStateCacheTest, FailedPollsKeepLastGoodDataAndStillCallListeners) {
  auto client = std::make_shared<FakeClient>();
  auto cache = PolledCache(client);
  client->SetExperiments(New("backend down"));
  client->SetModels(New("backend down"));
  int calls = 0;
  cache->AddUpdateListener([&] { ++calls; });
  cache->Poll(Context::Background());
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(cache->Loaded());
  auto m1 = NewFaskorAdapter(Context::Background(), cache, kM1);
  EXPECT_EQ(m1->GetInt("x"), 7);
  EXPECT_FALSE(m1->IsEnabled("a"));
  EXPECT_EQ(cache->GetEffectiveExperimentIDs(), (std::vector<int32_t>{1, 2, 3}));
}

TEST(FaskorStateCacheTest, FailedFirstPollIsReadyButNotLoaded) {
  testutil::ReportCapture sink;
  auto client = std::make_shared<FakeClient>();
  client->SetExperiments(Errorf("fetch: %w", noctra::utils::ErrNotLoggedIn));  // expected
  client->SetModels(New("boom"));
  auto cache = NewFaskorStateCache(client, absl::Hours(1), "beta");
  cache->Start(Context::Background());
  ASSERT_FALSE(cache->WaitForReady(Context::Background()));
  auto p = NewFaskorAdapter(Context::Background(), cache, kM1);
  EXPECT_FALSE(IsLoaded(p.get()));
  EXPECT_FALSE(cache->Loaded());
  EXPECT_EQ(client->LastUpdateChannel(), "beta");
  // Only the unexpected failure is reported.
  EXPECT_EQ(sink.Next(), "Failed to poll FetchAvailableModels: boom");
  cache->Stop();
  cache->Stop();
}

TEST(FaskorStateCacheTest, WaitEndsWithTheContext) {
  auto client = std::make_shared<FakeClient>();
  client->SetExperiments(GlobalListing());
  client->Block();
  auto cache = NewFaskorStateCache(client, absl::Hours(1), "");
  cache->Start(Context::Background());
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  EXPECT_TRUE(Is(cache->WaitForReady(ctx), Canceled));
  EXPECT_TRUE(Is(cache->WaitForLoaded(ctx), Canceled));
  // The adapter is built anyway from the state at that moment.
  EXPECT_FALSE(NewFaskorAdapter(ctx, cache, kM1)->IsEnabled("a"));

  client->Release();
  ASSERT_FALSE(cache->WaitForLoaded(Context::Background()));
  EXPECT_TRUE(NewFaskorAdapter(Context::Background(), cache, kM1)->IsEnabled("a"));
  EXPECT_EQ(client->LastUpdateChannel(), "<none>");
  cache->Stop();
}

}  // namespace
}  // namespace hov::experiments
