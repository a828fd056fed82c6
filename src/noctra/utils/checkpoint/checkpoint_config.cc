#include "noctra/utils/checkpoint/checkpoint_config.h"

#include <algorithm>

#include "base/errors/wrap.h"
#include "base/log/log.h"
#include "noctra/utils/steputils/trajectory.h"
#include "noctra_pb/noctra.pb.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"

namespace hov::noctra::utils {

namespace tc = ::brm::trevoxa_common_pb;
namespace np = ::brm::noctra_pb;

namespace {

constexpr int64_t kMinReservedTokens = 40000;
constexpr int64_t kMaxTokenLimitCap = 256000;
constexpr uint32_t kMaxSummaryOutputTokens = 16384;
constexpr uint32_t kTrainingPolicyTokenLimit = 1000000;
constexpr double kMaxOverheadRatio = 0.5;

const Catalog& CatalogOr(const Catalog* catalog, std::shared_ptr<const Catalog>& hold) {
  if (catalog != nullptr) return *catalog;
  hold = GlobalCatalog();
  return *hold;
}

const ModelInfo& InfoOr(const ModelInfo* info) {
  return info != nullptr ? *info : ModelInfo::default_instance();
}

struct ResolvedModel {
  tc::Model model;
  std::shared_ptr<const ModelInfo> info;  // null when none is known
};

// The model that writes summaries: the catalogue's entry for the default summary model when it
// has a real one, else the planner's own model.
ResolvedModel ResolveCheckpointModel(const Catalog* catalog, const ModelInfo* model_info) {
  std::shared_ptr<const Catalog> hold;
  auto found = CatalogOr(catalog, hold).GetModelInfoFromKey(tc::MODEL_PLACEHOLDER_M50);
  if (found.ok() && *found != nullptr && (*found)->model_id() != tc::MODEL_UNSPECIFIED) {
    return {tc::MODEL_PLACEHOLDER_M50, *found};
  }
  if (model_info != nullptr) {
    // Not owned: the caller's description outlives this call.
    return {model_info->model_id(), std::shared_ptr<const ModelInfo>(model_info, [](auto*) {})};
  }
  return {tc::MODEL_PLACEHOLDER_M50, nullptr};
}

uint32_t CappedOutputTokens(int32_t max_output_tokens) {
  return static_cast<uint32_t>(std::min<int64_t>(max_output_tokens, kMaxSummaryOutputTokens));
}

// The window minus what the answer may take (at least kMinReservedTokens), never negative.
int64_t WindowLimit(const ModelInfo& info) {
  return std::max<int64_t>(0, int64_t{info.max_tokens()} -
                                  std::max<int64_t>(info.max_output_tokens(), kMinReservedTokens));
}

std::unique_ptr<CheckpointConfig> CommonDefaults(tc::Model checkpoint_model) {
  auto c = std::make_unique<CheckpointConfig>();
  c->set_strategy(np::CHECKPOINT_STRATEGY_SAME_MODEL);
  c->set_max_overhead_ratio(0.15f);
  c->set_use_last_planner_model(true);
  c->set_enabled(true);
  np::ModelAPIRetryConfig* r = c->mutable_retry_config();
  r->set_max_retries(4);
  r->set_initial_sleep_duration_ms(1000);
  r->set_exponential_multiplier(2.0);
  r->set_include_error_feedback(false);
  r->set_range(0.4);
  c->set_enable_fallback(true);
  c->set_max_user_requests(10);
  c->set_max_user_request_bytes(1024);
  c->set_max_user_request_media_tokens(1200);
  c->set_max_subagent_snapshots(20);
  c->set_max_artifact_section_bytes(4096);
  c->set_include_artifact_snapshots(true);
  c->set_include_subagent_snapshots(true);
  c->set_include_running_task_snapshots(true);
  c->set_media_tokens_per_second(300);
  c->set_checkpoint_model(checkpoint_model);
  return c;
}

}  // namespace

std::unique_ptr<CheckpointConfig> GetDefaultCheckpointConfigForModel(const Catalog* catalog,
                                                                     const ModelInfo* model_info) {
  const ModelInfo& info = InfoOr(model_info);
  ResolvedModel resolved = ResolveCheckpointModel(catalog, model_info);
  auto c = CommonDefaults(resolved.model);
  c->set_max_token_limit(static_cast<uint32_t>(WindowLimit(info)));
  if (info.max_output_tokens() > 0) {
    c->set_max_output_tokens(CappedOutputTokens(info.max_output_tokens()));
  } else if (resolved.info != nullptr && resolved.info->max_output_tokens() > 0) {
    c->set_max_output_tokens(CappedOutputTokens(resolved.info->max_output_tokens()));
  } else {
    c->set_max_output_tokens(kMaxSummaryOutputTokens);
  }
  return c;
}

Result<std::unique_ptr<CheckpointConfig>> GetCheckpointConfig(const Catalog* catalog,
                                                              const ModelInfo* model_info) {
  const ModelInfo& info = InfoOr(model_info);
  if (info.model_id() == tc::MODEL_VELMAR_PELLIX_TRAINING_POLICY) {
    auto c = std::make_unique<CheckpointConfig>();
    c->set_enabled(false);
    c->set_max_token_limit(kTrainingPolicyTokenLimit);
    return c;
  }
  switch (info.api_provider()) {
    case tc::API_PROVIDER_VELMAR_QUOREL:
    case tc::API_PROVIDER_VELMAR_PELLIX:
    case tc::API_PROVIDER_ANTHROPIC_QUOREL: {
      auto c = CommonDefaults(ResolveCheckpointModel(catalog, model_info).model);
      c->set_max_token_limit(
          static_cast<uint32_t>(std::min<int64_t>(WindowLimit(info), kMaxTokenLimitCap)));
      c->set_max_output_tokens(info.max_output_tokens() > 0
                                   ? CappedOutputTokens(info.max_output_tokens())
                                   : kMaxSummaryOutputTokens);
      return c;
    }
    default:
      break;
  }
  if (log::V(2)) {
    log::Infof(
        "Model %s is falling back to a default checkpoint config. This uses the model's defined "
        "maxTokens parameter to define the MaxTokenLimit.",
        info.model_name());
  }
  auto c = GetDefaultCheckpointConfigForModel(catalog, model_info);
  if (info.max_tokens() < 1) c->set_max_token_limit(kMaxTokenLimitCap);
  return c;
}

void ClampCheckpointConfigForModelInfo(CheckpointConfig* config,
                                       const ModelInfo* planner_model_info,
                                       uint32_t planner_max_output_tokens) {
  if (config == nullptr || planner_model_info == nullptr) return;
  const int64_t window = planner_model_info->max_tokens();
  if (config->max_token_limit() == 0) {
    config->set_max_token_limit(
        window > kMinReservedTokens ? static_cast<uint32_t>(window - kMinReservedTokens) : 0);
  }
  if (window > 0) {
    const int64_t planner_out = planner_max_output_tokens;
    const int64_t cap = planner_out < window ? window - planner_out : window;
    if (config->max_token_limit() > cap) config->set_max_token_limit(static_cast<uint32_t>(cap));
  }
  if (config->has_use_last_planner_model() && config->use_last_planner_model() &&
      planner_model_info->max_output_tokens() > 0 &&
      config->max_output_tokens() >
          static_cast<uint32_t>(planner_model_info->max_output_tokens())) {
    config->set_max_output_tokens(static_cast<uint32_t>(planner_model_info->max_output_tokens()));
  }
}

Error ValidateCheckpointConfigForModelInfo(const Catalog* catalog, const CheckpointConfig* config,
                                           const ModelInfo* planner_model_info,
                                           uint32_t planner_max_output_tokens) {
  if (config == nullptr || !config->has_enabled() || !config->enabled()) return Error();
  if (planner_model_info == nullptr) return errors::Newf("plannerModelInfo cannot be nil");
  if (planner_model_info->max_tokens() > 0) {
    // Unsigned on purpose: a window smaller than the planner's output wraps to a large bound
    // and never fails here.
    const uint32_t bound =
        static_cast<uint32_t>(planner_model_info->max_tokens()) - planner_max_output_tokens;
    if (config->max_token_limit() > bound) {
      return errors::Newf(
          "config.MaxTokenLimit (%d) cannot exceed the planner model's context window limit (%d) "
          "minus the planner model's MaxOutputTokens (%d)",
          config->max_token_limit(), planner_model_info->max_tokens(), planner_max_output_tokens);
    }
  }
  std::shared_ptr<const ModelInfo> summary_info;
  if (config->has_use_last_planner_model() && config->use_last_planner_model()) {
    summary_info = std::shared_ptr<const ModelInfo>(planner_model_info, [](auto*) {});
  } else {
    std::shared_ptr<const Catalog> hold;
    auto found = CatalogOr(catalog, hold).GetModelInfoFromKey(config->checkpoint_model());
    if (!found.ok()) return errors::WithStack(found.error());
    summary_info = *found;
  }
  const ModelInfo& s = InfoOr(summary_info.get());
  if (s.max_output_tokens() > 0 &&
      config->max_output_tokens() > static_cast<uint32_t>(s.max_output_tokens())) {
    return errors::Newf(
        "config.MaxOutputTokens %d is greater than checkpointModelInfo.MaxOutputTokens %d",
        config->max_output_tokens(), s.max_output_tokens());
  }
  const double ratio = config->max_overhead_ratio();
  if (ratio <= 0 || ratio >= kMaxOverheadRatio) {
    return errors::Newf("overheadRatio %f is not between 0 and %f", ratio, kMaxOverheadRatio);
  }
  return Error();
}

Result<std::unique_ptr<CheckpointConfig>> GetCheckpointConfigForModelInfo(
    const Catalog* catalog, const ModelInfo* planner_model_info,
    uint32_t planner_max_output_tokens) {
  if (planner_model_info == nullptr) {
    return errors::Newf("modelInfo cannot be nil when initializing checkpoint config");
  }
  auto config = GetCheckpointConfig(catalog, planner_model_info);
  if (!config.ok()) return errors::WithStack(config.error());
  std::unique_ptr<CheckpointConfig> c = std::move(*config);
  ClampCheckpointConfigForModelInfo(c.get(), planner_model_info, planner_max_output_tokens);
  if (c->has_enabled() && c->enabled()) {
    if (Error err = ValidateCheckpointConfigForModelInfo(catalog, c.get(), planner_model_info,
                                                         planner_max_output_tokens)) {
      return errors::WithStack(err);
    }
  }
  return c;
}

bool IsIgnorableCheckpointView(const StepView& view) {
  if (view.GetType() != np::NOCTRA_STEP_TYPE_CHECKPOINT) return false;
  if (view.GetStatus() != np::NOCTRA_STEP_STATUS_DONE) return true;
  return view.IsIntentOnlyCheckpoint();
}

std::vector<int64_t> GetWaterFillAllocation(std::span<const int64_t> demands, int64_t budget) {
  std::vector<int64_t> alloc(demands.size(), 0);
  if (demands.empty()) return alloc;
  budget = std::max<int64_t>(budget, 0);
  std::vector<bool> open(demands.size(), true);
  int64_t open_count = static_cast<int64_t>(demands.size());
  while (open_count > 0) {
    const int64_t share = budget / open_count;  // fixed for the whole pass
    bool closed_any = false;
    for (size_t i = 0; i < demands.size(); ++i) {
      if (!open[i] || demands[i] > share) continue;
      open[i] = false;
      alloc[i] = std::max<int64_t>(demands[i], 0);
      budget -= alloc[i];
      --open_count;
      closed_any = true;
    }
    if (!closed_any) break;
  }
  if (open_count > 0) {
    const int64_t share = budget / open_count;
    int64_t extra = budget % open_count;
    for (size_t i = demands.size(); i-- > 0;) {
      if (!open[i]) continue;
      alloc[i] = share;
      if (extra > 0) {
        ++alloc[i];
        --extra;
      }
    }
  }
  return alloc;
}

}  // namespace hov::noctra::utils
