#include "noctra/utils/checkpoint/checkpoint_config.h"

#include "absl/container/flat_hash_map.h"
#include "gtest/gtest.h"
#include "testing/noctra/steps.h"
#include "noctra/utils/steputils/trajectory.h"
#include "noctra_pb/noctra.pb.h"
#include "pellix_coder/proto/trajectory.pb.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"

namespace hov::noctra::utils {
namespace {

namespace tc = ::brm::trevoxa_common_pb;
namespace np = ::brm::noctra_pb;
using testutil::ParseText;

ModelInfo Info(tc::APIProvider provider, int32_t max_tokens, int32_t max_output_tokens,
               tc::Model id = tc::MODEL_PLACEHOLDER_M9) {
  ModelInfo m;
  m.set_model_id(id);
  m.set_api_provider(provider);
  m.set_model_name("test-model");
  m.set_max_tokens(max_tokens);
  m.set_max_output_tokens(max_output_tokens);
  return m;
}

class MapCatalog final : public Catalog {
 public:
  void Add(const ModelInfo& m) { models_[m.model_id()] = std::make_shared<ModelInfo>(m); }
  Result<std::shared_ptr<const ModelInfo>> GetModelInfoFromKey(tc::Model model) const override {
    auto it = models_.find(model);
    if (it == models_.end()) return err;
    return std::shared_ptr<const ModelInfo>(it->second);
  }
  Error err = New("not in the test catalogue");

 private:
  absl::flat_hash_map<int, std::shared_ptr<ModelInfo>> models_;
};

TEST(GetCheckpointConfigTest, TokenLimitsByProvider) {
  struct Case {
    ModelInfo info;
    uint32_t limit;
    uint32_t out;
  };
  const auto other = tc::API_PROVIDER_OPENAI_QUOREL;
  for (const Case& c : std::vector<Case>{
           {Info(tc::API_PROVIDER_VELMAR_PELLIX, 200000, 64000), 136000, 16384},
           {Info(tc::API_PROVIDER_VELMAR_PELLIX, 1000000, 8192), 256000, 8192},
           {Info(tc::API_PROVIDER_ANTHROPIC_QUOREL, 100000, 0), 60000, 16384},
           {Info(tc::API_PROVIDER_VELMAR_QUOREL, 30000, 0), 0, 16384},
           // Other providers: no upper cap, and an unknown window means the cap.
           {Info(other, 1000000, 8192), 960000, 8192},
           {Info(other, 0, 0), 256000, 16384},
           {Info(other, 30000, 0), 0, 16384},
       }) {
    MapCatalog empty;
    auto cfg = GetCheckpointConfig(&empty, &c.info);
    ASSERT_TRUE(cfg.ok());
    EXPECT_EQ((*cfg)->max_token_limit(), c.limit) << c.info.ShortDebugString();
    EXPECT_EQ((*cfg)->max_output_tokens(), c.out) << c.info.ShortDebugString();
    // Without a catalogue entry for the summary model, the planner's model writes summaries.
    EXPECT_EQ((*cfg)->checkpoint_model(), tc::MODEL_PLACEHOLDER_M9);
  }
}

TEST(GetCheckpointConfigTest, CommonDefaults) {
  ModelInfo info = Info(tc::API_PROVIDER_VELMAR_PELLIX, 200000, 64000);
  auto cfg = GetCheckpointConfig(nullptr, &info);  // the process-wide catalogue knows nothing
  ASSERT_TRUE(cfg.ok());
  np::CheckpointConfig want = ParseText<np::CheckpointConfig>(R"pb(
    strategy: CHECKPOINT_STRATEGY_SAME_MODEL
    max_overhead_ratio: 0.15
    max_token_limit: 136000
    max_output_tokens: 16384
    checkpoint_model: MODEL_PLACEHOLDER_M9
    use_last_planner_model: true
    enabled: true
    retry_config {
      max_retries: 4
      initial_sleep_duration_ms: 1000
      exponential_multiplier: 2
      include_error_feedback: false
      range: 0.4
    }
    enable_fallback: true
    max_user_requests: 10
    max_user_request_bytes: 1024
    max_user_request_media_tokens: 1200
    max_subagent_snapshots: 20
    max_artifact_section_bytes: 4096
    include_artifact_snapshots: true
    include_subagent_snapshots: true
    include_running_task_snapshots: true
    media_tokens_per_second: 300
  )pb");
  EXPECT_EQ((*cfg)->ShortDebugString(), want.ShortDebugString());
}

TEST(GetCheckpointConfigTest, SummaryModelFromCatalogue) {
  MapCatalog catalog;
  catalog.Add(Info(tc::API_PROVIDER_VELMAR_PELLIX, 1000000, 8000, tc::MODEL_PLACEHOLDER_M50));
  ModelInfo planner = Info(tc::API_PROVIDER_OPENAI_QUOREL, 100000, 0);
  auto cfg = GetDefaultCheckpointConfigForModel(&catalog, &planner);
  EXPECT_EQ(cfg->checkpoint_model(), tc::MODEL_PLACEHOLDER_M50);
  EXPECT_EQ(cfg->max_output_tokens(), 8000u);  // the summary model's, as the planner has none
  EXPECT_EQ(GetDefaultCheckpointConfigForModel(&catalog, nullptr)->max_token_limit(), 0u);
  MapCatalog empty;
  EXPECT_EQ(GetDefaultCheckpointConfigForModel(&empty, nullptr)->checkpoint_model(),
            tc::MODEL_PLACEHOLDER_M50);
}

TEST(GetCheckpointConfigForModelInfoTest, TrainingPolicyIsClampedButNotValidated) {
  ModelInfo info = Info(tc::API_PROVIDER_VELMAR_PELLIX, 100000, 0,
                        tc::MODEL_VELMAR_PELLIX_TRAINING_POLICY);
  auto cfg = GetCheckpointConfigForModelInfo(nullptr, &info, 8000);
  ASSERT_TRUE(cfg.ok()) << cfg.error().Message();
  EXPECT_EQ((*cfg)->ShortDebugString(), "max_token_limit: 92000 enabled: false");

  auto missing = GetCheckpointConfigForModelInfo(nullptr, nullptr, 0);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Message(),
            "modelInfo cannot be nil when initializing checkpoint config");

  // A planner whose output setting exceeds its window: the clamp keeps the whole window and the
  // unsigned bound of the validation wraps instead of failing.
  ModelInfo big = Info(tc::API_PROVIDER_VELMAR_PELLIX, 100000, 0);
  auto ok = GetCheckpointConfigForModelInfo(nullptr, &big, 150000);
  ASSERT_TRUE(ok.ok()) << ok.error().Message();
  EXPECT_EQ((*ok)->max_token_limit(), 60000u);
}

TEST(ClampTest, Limits) {
  struct Case {
    uint32_t limit;
    uint32_t planner_out;
    uint32_t want;
  };
  for (const Case& c : std::vector<Case>{
           {0, 8000, 60000},       // window minus 40000, below the cap 92000
           {0, 150000, 60000},     // the cap is the whole window
           {200000, 8000, 92000},  // lowered to the window minus the planner's output
           {200000, 150000, 100000},
           {50000, 8000, 50000},
       }) {
    CheckpointConfig cfg;
    cfg.set_max_token_limit(c.limit);
    ModelInfo planner = Info(tc::API_PROVIDER_VELMAR_PELLIX, 100000, 0);
    ClampCheckpointConfigForModelInfo(&cfg, &planner, c.planner_out);
    EXPECT_EQ(cfg.max_token_limit(), c.want) << c.limit << " " << c.planner_out;
  }
  CheckpointConfig cfg;
  cfg.set_max_token_limit(1);
  cfg.set_max_output_tokens(16384);
  ModelInfo small_out = Info(tc::API_PROVIDER_VELMAR_PELLIX, 30000, 4096);
  ClampCheckpointConfigForModelInfo(&cfg, &small_out, 0);
  EXPECT_EQ(cfg.max_output_tokens(), 16384u);  // only with use_last_planner_model
  cfg.set_use_last_planner_model(true);
  ClampCheckpointConfigForModelInfo(&cfg, &small_out, 0);
  EXPECT_EQ(cfg.max_output_tokens(), 4096u);
  ClampCheckpointConfigForModelInfo(nullptr, &small_out, 0);  // no crash
}

TEST(ValidateTest, Errors) {
  ModelInfo planner = Info(tc::API_PROVIDER_VELMAR_PELLIX, 100000, 8000);
  auto valid = [] {
    CheckpointConfig c;
    c.set_enabled(true);
    c.set_use_last_planner_model(true);
    c.set_max_token_limit(50000);
    c.set_max_output_tokens(8000);
    c.set_max_overhead_ratio(0.15f);
    return c;
  };
  struct Case {
    const char* name;
    std::function<void(CheckpointConfig&)> change;
    const char* error;  // null: valid
  };
  MapCatalog catalog;
  catalog.Add(Info(tc::API_PROVIDER_VELMAR_PELLIX, 100000, 1000, tc::MODEL_PLACEHOLDER_M50));
  for (const Case& c : std::vector<Case>{
           {"valid", [](auto&) {}, nullptr},
           {"ratio 0.49", [](auto& c) { c.set_max_overhead_ratio(0.49f); }, nullptr},
           {"ratio 0.5", [](auto& c) { c.set_max_overhead_ratio(0.5f); },
            "overheadRatio 0.500000 is not between 0 and 0.500000"},
           {"ratio 0", [](auto& c) { c.set_max_overhead_ratio(0); },
            "overheadRatio 0.000000 is not between 0 and 0.500000"},
           {"limit", [](auto& c) { c.set_max_token_limit(95000); },
            "config.MaxTokenLimit (95000) cannot exceed the planner model's context window limit "
            "(100000) minus the planner model's MaxOutputTokens (10000)"},
           {"planner output", [](auto& c) { c.set_max_output_tokens(9000); },
            "config.MaxOutputTokens 9000 is greater than checkpointModelInfo.MaxOutputTokens 8000"},
           {"catalogue output",
            [](auto& c) {
              c.set_use_last_planner_model(false);
              c.set_checkpoint_model(tc::MODEL_PLACEHOLDER_M50);
            },
            "config.MaxOutputTokens 8000 is greater than checkpointModelInfo.MaxOutputTokens 1000"},
           {"disabled", [](auto& c) { c.set_enabled(false); c.set_max_overhead_ratio(0); },
            nullptr},
       }) {
    CheckpointConfig cfg = valid();
    c.change(cfg);
    Error err = ValidateCheckpointConfigForModelInfo(&catalog, &cfg, &planner, 10000);
    if (c.error == nullptr) {
      EXPECT_FALSE(err) << c.name << ": " << err.Message();
    } else {
      EXPECT_EQ(err.Message(), c.error) << c.name;
    }
  }
  // A failed lookup is returned as it is.
  CheckpointConfig cfg = valid();
  cfg.set_use_last_planner_model(false);
  cfg.set_checkpoint_model(tc::MODEL_PLACEHOLDER_M1);
  EXPECT_TRUE(Is(ValidateCheckpointConfigForModelInfo(&catalog, &cfg, &planner, 0), catalog.err));
  EXPECT_EQ(ValidateCheckpointConfigForModelInfo(&catalog, &cfg, nullptr, 0).Message(),
            "plannerModelInfo cannot be nil");
  EXPECT_FALSE(ValidateCheckpointConfigForModelInfo(&catalog, nullptr, nullptr, 0));
}

TEST(IsIgnorableCheckpointViewTest, ByTypeStatusAndIntent) {
  struct Case {
    const char* step;
    bool want;
  };
  for (const Case& c : std::vector<Case>{
           {"type: NOCTRA_STEP_TYPE_CHECKPOINT status: NOCTRA_STEP_STATUS_RUNNING", true},
           {"type: NOCTRA_STEP_TYPE_CHECKPOINT status: NOCTRA_STEP_STATUS_DONE", false},
           {"type: NOCTRA_STEP_TYPE_CHECKPOINT status: NOCTRA_STEP_STATUS_DONE "
            "checkpoint { intent_only: true }",
            true},
           {"type: NOCTRA_STEP_TYPE_USER_INPUT status: NOCTRA_STEP_STATUS_RUNNING", false},
       }) {
    auto view = NewStepView(std::make_shared<const Step>(ParseText<Step>(c.step)));
    EXPECT_EQ(IsIgnorableCheckpointView(*view), c.want) << c.step;
  }
}

TEST(WaterFillTest, Allocations) {
  struct Case {
    std::vector<int64_t> demands;
    int64_t budget;
    std::vector<int64_t> want;
  };
  for (const Case& c : std::vector<Case>{
           {{10, 50, 100}, 120, {10, 50, 60}},
           {{100, 100, 100}, 10, {3, 3, 4}},
           {{-5, 7}, 3, {0, 3}},
           {{5, 5}, -10, {0, 0}},
           {{}, 10, {}},
           {{1, 2, 3}, 100, {1, 2, 3}},
           // 30 then 40 close in later passes as the share grows.
           {{30, 40, 200, 200}, 250, {30, 40, 90, 90}},
       }) {
    EXPECT_EQ(GetWaterFillAllocation(c.demands, c.budget), c.want) << c.budget;
  }
}

}  // namespace
}  // namespace hov::noctra::utils
