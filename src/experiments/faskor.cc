#include "experiments/faskor.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "absl/cleanup/cleanup.h"
#include "base/json/json.h"
#include "base/sync/select.h"
#include "base/task/task.h"
#include "base/time/time.h"
#include "noctra/utils/engineerrors/foreign_errors.h"
#include "schema/codec.h"
#include "schema/enum_text.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"
#include "utils/errorreport/errorreport.h"
#include "v1internal_pb/available_models.pb.h"
#include "v1internal_pb/skyloom.pb.h"

namespace hov::experiments {

namespace tc = ::brm::trevoxa_common_pb;

namespace {

constexpr std::string_view kUnspecified = "MODEL_UNSPECIFIED";

std::string ModelName(Model model) { return schema::EnumText(model); }

// Not being signed in and being cancelled are the expected ways for a poll to fail.
bool ShouldReport(const Error& err) {
  return !Is(err, noctra::utils::ErrNotLoggedIn) && !Is(err, Canceled);
}

// Flags keyed by name, a later flag of the same name winning.
FlagMapPtr FlagsByName(const v1internal::ListExperimentsResponse& resp) {
  auto m = std::make_shared<FlagMap>();
  m->reserve(resp.flags_size());
  for (const Flag& f : resp.flags()) (*m)[f.name()] = std::make_shared<const Flag>(f);
  return m;
}

// The model's experiment values: the shared sets its details name, in order, then its own
// values, later entries winning, minus the names it ignores.
absl::flat_hash_map<std::string, const v1internal::ExperimentValue*> ModelExperiments(
    const v1internal::ModelDetails& details,
    const google::protobuf::Map<std::string, v1internal::ModelExperiments>& shared) {
  absl::flat_hash_map<std::string, const v1internal::ExperimentValue*> out;
  for (const std::string& id : details.model_experiment_ids()) {
    auto it = shared.find(id);
    if (it == shared.end()) continue;
    for (const auto& [name, value] : it->second.experiments()) out[name] = &value;
  }
  for (const auto& [name, value] : details.model_experiments().experiments()) out[name] = &value;
  for (const std::string& name : details.ignore_experiment_names()) out.erase(name);
  return out;
}

std::shared_ptr<const Flag> FlagFromValue(const std::string& name,
                                          const v1internal::ExperimentValue& v) {
  auto f = std::make_shared<Flag>();
  f->set_name(name);
  switch (v.value_case()) {
    case v1internal::ExperimentValue::kBoolValue:
      f->set_bool_value(v.bool_value());
      break;
    case v1internal::ExperimentValue::kIntValue:
      f->set_int_value(v.int_value());
      break;
    case v1internal::ExperimentValue::kFloatValue:
      f->set_float_value(v.float_value());
      break;
    case v1internal::ExperimentValue::kStringValue:
      f->set_string_value(v.string_value());
      break;
    default:
      return nullptr;
  }
  return f;
}

// The shortest fixed-point text that reads back to the same single-precision number.
std::string FloatText(double v) {
  char buf[128];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v),
                                 std::chars_format::fixed);
  return std::string(buf, ec == std::errc() ? end : buf);
}

const FlagMapPtr& EmptyFlags() {
  static const auto* empty = new FlagMapPtr(std::make_shared<const FlagMap>());
  return *empty;
}

}  // namespace

// ---- The adapter -----------------------------------------------------------------------------

class FaskorAdapter final : public FeatureProvider, public LoadedReporter {
 public:
  FaskorAdapter(FlagMapPtr flags, std::vector<int32_t> ids,
                std::shared_ptr<const OverrideMap> overrides, bool loaded)
      : flags_(flags ? std::move(flags) : EmptyFlags()),
        experimentIDs_(std::move(ids)),
        overrides_(std::move(overrides)),
        loaded_(loaded) {}

  bool Loaded() const override { return loaded_; }

  bool IsEnabled(std::string_view name) const override {
    if (auto o = Override(name)) return *o;
    const Flag* f = Find(name);
    if (f == nullptr || f->value_case() == Flag::VALUE_NOT_SET) return false;
    if (f->value_case() == Flag::kBoolValue) return f->bool_value();
    return true;
  }

  std::optional<bool> GetBool(std::string_view name) const override {
    if (auto o = Override(name)) return *o;
    const Flag* f = Find(name);
    if (f == nullptr || f->value_case() != Flag::kBoolValue) return std::nullopt;
    return f->bool_value();
  }

  std::optional<int64_t> GetInt(std::string_view name) const override {
    const Flag* f = Find(name);
    if (f == nullptr || f->value_case() != Flag::kIntValue) return std::nullopt;
    return f->int_value();
  }

  std::optional<std::string> GetString(std::string_view name) const override {
    const Flag* f = Find(name);
    if (f == nullptr || f->value_case() != Flag::kStringValue) return std::nullopt;
    return f->string_value();
  }

  std::optional<std::vector<std::string>> GetStringList(std::string_view name) const override {
    const Flag* f = Find(name);
    if (f == nullptr || !f->has_string_list_value()) return std::nullopt;
    const auto& vals = f->string_list_value().values();
    return std::vector<std::string>(vals.begin(), vals.end());
  }

  Result<bool> GetProto(std::string_view name, google::protobuf::Message* target) const override {
    const Flag* f = Find(name);
    if (f == nullptr) return false;
    if (f->value_case() != Flag::kStringValue) {
      return New("flag value is not a string suitable for proto unmarshaling");
    }
    if (f->string_value().empty()) return false;
    HOV_RETURN_IF_ERROR(
        schema::ReadJson(f->string_value(), target, schema::JsonReadMode::kLenient));
    return true;
  }

  std::shared_ptr<tc::ExperimentConfig> GetExperimentConfig() const override {
    auto cfg = std::make_shared<tc::ExperimentConfig>();
    for (const auto& [name, flag] : *flags_) {
      tc::ExperimentWithVariant* e = cfg->add_experiments();
      e->set_key_string(name);
      e->set_source(tc::EXPERIMENT_SOURCE_LANGUAGE_SERVER);
      switch (flag->value_case()) {
        case Flag::kBoolValue:
          if (!flag->bool_value()) e->set_disabled(true);
          break;
        case Flag::kIntValue:
          e->set_string(std::to_string(flag->int_value()));
          break;
        case Flag::kFloatValue:
          e->set_string(FloatText(flag->float_value()));
          break;
        case Flag::kStringValue:
          e->set_string(flag->string_value());
          break;
        case Flag::kStringListValue: {
          // The encoder replaces invalid UTF-8 instead of failing, so this always succeeds.
          auto arr = nlohmann::json::array();
          for (const std::string& v : flag->string_list_value().values()) arr.push_back(v);
          e->set_json(json::Encode(arr));
          break;
        }
        default:
          break;
      }
    }
    return cfg;
  }

  std::vector<int32_t> GetExperimentIDs() const override { return experimentIDs_; }

 private:
  const Flag* Find(std::string_view name) const {
    auto it = flags_->find(absl::string_view(name.data(), name.size()));
    return it == flags_->end() ? nullptr : it->second.get();
  }
  std::optional<bool> Override(std::string_view name) const {
    if (overrides_ == nullptr) return std::nullopt;
    auto it = overrides_->find(absl::string_view(name.data(), name.size()));
    if (it == overrides_->end()) return std::nullopt;
    return it->second;
  }

  const FlagMapPtr flags_;
  const std::vector<int32_t> experimentIDs_;
  const std::shared_ptr<const OverrideMap> overrides_;
  const bool loaded_;
};

// ---- The cache -------------------------------------------------------------------------------

FaskorStateCache::FaskorStateCache(std::shared_ptr<FaskorClient> client,
                                   absl::Duration polling_interval, std::string update_channel)
    : experiment_flags_(EmptyFlags()),
      polling_interval_(polling_interval),
      client_(std::move(client)),
      update_channel_(std::move(update_channel)) {
  absl::MutexLock l(&mu_);
  RebuildEffectiveFlagsLocked();
}

std::shared_ptr<FaskorStateCache> NewFaskorStateCache(std::shared_ptr<FaskorClient> client,
                                                      absl::Duration polling_interval,
                                                      std::string update_channel) {
  return std::make_shared<FaskorStateCache>(std::move(client), polling_interval,
                                            std::move(update_channel));
}

void FaskorStateCache::Start(const Context& ctx) {
  {
    absl::MutexLock l(&mu_);
    started_ = true;
  }
  // The task keeps the cache alive until it ends (Stop or the context).
  task::Go("faskor-poll", [self = shared_from_this(), ctx] {
    Ticker ticker = NewTicker(self->polling_interval_);
    for (bool running = true; running;) {
      self->Poll(ctx);
      Select({OnRecv(ctx.Done(), [&] { running = false; }),
              OnRecv(self->stop_, [&] { running = false; }),
              OnRecv(ticker.C(), [](std::optional<absl::Time>) {})});
    }
    ticker.Stop();
  });
}

void FaskorStateCache::Stop() { stop_.Fire(); }

Error FaskorStateCache::WaitFor(const Context& ctx, const Event& ev) const {
  {
    absl::ReaderMutexLock l(&mu_);
    if (!started_) return Error();
  }
  Error err;
  Select({OnRecv(ev), OnRecv(ctx.Done(), [&] { err = ctx.Err(); })});
  return err;
}

Error FaskorStateCache::WaitForReady(const Context& ctx) const { return WaitFor(ctx, ready_); }
Error FaskorStateCache::WaitForLoaded(const Context& ctx) const { return WaitFor(ctx, loaded_); }

void FaskorStateCache::Poll(const Context& ctx) {
  absl::ReleasableMutexLock poll_lock(&poll_mu_);
  // Waiters must be released however the poll ends.
  absl::Cleanup mark_ready = [this] { ready_.Fire(); };

  v1internal::ListExperimentsRequest req;
  if (!update_channel_.empty()) req.mutable_metadata()->set_update_channel(update_channel_);
  auto experiments = client_->ListExperiments(ctx, req);
  if (!experiments.ok() && ShouldReport(experiments.error())) {
    errorreport::ReportErrorContext(
        ctx, Errorf("Failed to poll ListExperiments: %w", experiments.error()));
  }
  auto models = client_->FetchAvailableModels(ctx);
  if (!models.ok() && ShouldReport(models.error())) {
    errorreport::ReportErrorContext(
        ctx, Errorf("Failed to poll FetchAvailableModels: %w", models.error()));
  }
  const bool have_experiments = experiments.ok() && *experiments != nullptr;
  const bool have_models = models.ok() && *models != nullptr;

  // New state is built outside the write lock; maps are never shared with a live writer, so
  // keeping the current ones after a failure needs no copy.
  FlagMapPtr new_flags;
  std::vector<int32_t> new_ids;
  if (have_experiments) {
    new_flags = FlagsByName(**experiments);
    new_ids.assign((*experiments)->experiment_ids().begin(),
                   (*experiments)->experiment_ids().end());
  }
  absl::flat_hash_map<std::string, FlagMapPtr> new_model_flags;
  absl::flat_hash_map<std::string, std::vector<std::string>> new_ignores;
  std::vector<int32_t> new_model_ids;
  if (have_models) {
    const auto& resp = **models;
    new_model_ids.assign(resp.experiment_ids().begin(), resp.experiment_ids().end());
    for (const auto& [id, details] : resp.models()) {
      std::string key = ModelName(details.model());
      if (!details.ignore_experiment_names().empty()) {
        new_ignores[key].assign(details.ignore_experiment_names().begin(),
                                details.ignore_experiment_names().end());
      }
      if (details.has_model_experiments() || !details.model_experiment_ids().empty()) {
        auto m = std::make_shared<FlagMap>();
        for (const auto& [name, value] :
             ModelExperiments(details, resp.shared_model_experiments())) {
          if (auto f = FlagFromValue(name, *value)) (*m)[name] = std::move(f);
        }
        new_model_flags[key] = std::move(m);
      }
    }
  }

  std::vector<Listener> listeners;
  {
    absl::MutexLock l(&mu_);
    if (have_experiments) {
      experiment_flags_ = std::move(new_flags);
      experiment_ids_ = std::move(new_ids);
    }
    if (have_models) {
      model_flags_ = std::move(new_model_flags);
      model_ignore_experiments_ = std::move(new_ignores);
      model_experiment_ids_ = std::move(new_model_ids);
    }
    RebuildEffectiveFlagsLocked();
    ready_.Fire();
    if (have_experiments) loaded_.Fire();
    listeners = update_listeners_;
  }
  std::move(mark_ready).Cancel();
  poll_lock.Release();
  for (const Listener& fn : listeners) fn();
}

void FaskorStateCache::RebuildEffectiveFlagsLocked() {
  effective_flags_cache_.clear();
  const FlagMapPtr& global = experiment_flags_;
  effective_flags_cache_[""] = global;
  effective_flags_cache_[std::string(kUnspecified)] = global;
  auto merged_for = [&](const std::string& model) {
    auto& slot = effective_flags_cache_[model];
    if (slot != nullptr && slot != global) return;
    auto m = std::make_shared<FlagMap>(*global);
    if (auto it = model_flags_.find(model); it != model_flags_.end()) {
      for (const auto& [name, flag] : *it->second) (*m)[name] = flag;
    }
    if (auto it = model_ignore_experiments_.find(model); it != model_ignore_experiments_.end()) {
      for (const std::string& name : it->second) m->erase(name);
    }
    slot = std::move(m);
  };
  for (const auto& [model, unused] : model_flags_) merged_for(model);
  for (const auto& [model, unused] : model_ignore_experiments_) merged_for(model);
}

FlagMapPtr FaskorStateCache::EffectiveFlagsLocked(Model model) const {
  auto it = effective_flags_cache_.find(ModelName(model));
  if (it == effective_flags_cache_.end()) {
    it = effective_flags_cache_.find(absl::string_view(kUnspecified.data(), kUnspecified.size()));
  }
  return it->second;
}

std::vector<int32_t> FaskorStateCache::EffectiveIDsLocked() const {
  std::vector<int32_t> ids = experiment_ids_;
  ids.insert(ids.end(), model_experiment_ids_.begin(), model_experiment_ids_.end());
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

FlagMapPtr FaskorStateCache::GetEffectiveFlags(Model model) const {
  absl::ReaderMutexLock l(&mu_);
  return EffectiveFlagsLocked(model);
}

std::vector<int32_t> FaskorStateCache::GetEffectiveExperimentIDs() const {
  absl::ReaderMutexLock l(&mu_);
  return EffectiveIDsLocked();
}

void FaskorStateCache::AddUpdateListener(Listener listener) {
  bool call_now;
  {
    absl::MutexLock l(&mu_);
    update_listeners_.push_back(listener);
    call_now = ready_.HasFired();
  }
  if (call_now) listener();
}

void FaskorStateCache::SetLocalOverrides(const OverrideMap* overrides) {
  std::vector<Listener> listeners;
  bool call_now;
  {
    absl::MutexLock l(&mu_);
    local_overrides_ =
        overrides != nullptr ? std::make_shared<const OverrideMap>(*overrides) : nullptr;
    listeners = update_listeners_;
    call_now = ready_.HasFired();
  }
  if (!call_now) return;
  for (const Listener& fn : listeners) fn();
}

FaskorStateCache::Snapshot FaskorStateCache::TakeSnapshot(Model model,
                                                          bool with_overrides) const {
  absl::ReaderMutexLock l(&mu_);
  return Snapshot{EffectiveFlagsLocked(model), EffectiveIDsLocked(),
                  with_overrides ? local_overrides_ : nullptr, loaded_.HasFired()};
}

// ---- Constructors ----------------------------------------------------------------------------

std::shared_ptr<FeatureProvider> NewFaskorAdapter(const Context& ctx,
                                                  const std::shared_ptr<FaskorStateCache>& cache,
                                                  Model model) {
  if (cache == nullptr) return std::make_shared<FaskorAdapter>(nullptr, std::vector<int32_t>{},
                                                               nullptr, false);
  if (Error err = cache->WaitForReady(ctx)) {
    errorreport::ReportErrorContext(ctx, Errorf("WaitForReady failed: %w", err));
  }
  auto s = cache->TakeSnapshot(model, /*with_overrides=*/true);
  return std::make_shared<FaskorAdapter>(std::move(s.flags), std::move(s.ids),
                                         std::move(s.overrides), s.loaded);
}

std::shared_ptr<FeatureProvider> NewPolledFaskorAdapter(
    const Context& ctx, const std::shared_ptr<FaskorStateCache>& cache) {
  if (cache == nullptr) return std::make_shared<FaskorAdapter>(nullptr, std::vector<int32_t>{},
                                                               nullptr, false);
  if (Error err = cache->WaitForReady(ctx)) {
    errorreport::ReportErrorContext(ctx, Errorf("WaitForReady failed: %w", err));
  }
  auto s = cache->TakeSnapshot(tc::MODEL_UNSPECIFIED, /*with_overrides=*/false);
  return std::make_shared<FaskorAdapter>(std::move(s.flags), std::move(s.ids), nullptr,
                                         s.loaded);
}

std::shared_ptr<FeatureProvider> NewFaskorAdapterFromResponse(
    const v1internal::ListExperimentsResponse* resp) {
  if (resp == nullptr) {
    return std::make_shared<FaskorAdapter>(nullptr, std::vector<int32_t>{}, nullptr, false);
  }
  return std::make_shared<FaskorAdapter>(
      FlagsByName(*resp),
      std::vector<int32_t>(resp->experiment_ids().begin(), resp->experiment_ids().end()),
      nullptr, true);
}

std::shared_ptr<FaskorFactory> NewFaskorFactory(std::shared_ptr<FaskorStateCache> cache) {
  return std::make_shared<FaskorFactory>(std::move(cache));
}

}  // namespace hov::experiments
