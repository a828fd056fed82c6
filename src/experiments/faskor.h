// Experiment flags from the product backend's experiment service. FaskorStateCache polls the
// service, keeps the last good answer (an outage never makes it forget flags), merges the flags
// the model list attaches to single models, holds developer overrides and tells listeners after
// every poll. FaskorAdapter answers flag queries from one immutable snapshot of the cache taken
// for one model; FaskorFactory makes adapters for the server.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/time.h"
#include "base/context/context.h"
#include "base/errors/errors.h"
#include "base/sync/event.h"
#include "experiments/feature_provider.h"

namespace velmar::internal::skyloom::v1internal {
class FetchAvailableModelsResponse;
class ListExperimentsRequest;
class ListExperimentsResponse;
class ListExperimentsResponse_Flag;
}  // namespace velmar::internal::skyloom::v1internal

namespace hov::experiments {

namespace v1internal = ::velmar::internal::skyloom::v1internal;

using Flag = v1internal::ListExperimentsResponse_Flag;
// Flag maps are built once and never written again: adapters share them without locking.
using FlagMap = absl::flat_hash_map<std::string, std::shared_ptr<const Flag>>;
using FlagMapPtr = std::shared_ptr<const FlagMap>;
using OverrideMap = absl::flat_hash_map<std::string, bool>;

// The backend calls the cache polls; the model backend client implements them. A call may
// answer no error and no response.
class FaskorClient {
 public:
  virtual ~FaskorClient() = default;
  virtual Result<std::shared_ptr<const v1internal::FetchAvailableModelsResponse>>
  FetchAvailableModels(const Context& ctx) = 0;
  virtual Result<std::shared_ptr<const v1internal::ListExperimentsResponse>> ListExperiments(
      const Context& ctx, const v1internal::ListExperimentsRequest& req) = 0;
};

class FaskorStateCache : public std::enable_shared_from_this<FaskorStateCache> {
 public:
  using Listener = std::function<void()>;

  FaskorStateCache(std::shared_ptr<FaskorClient> client, absl::Duration polling_interval,
                   std::string update_channel);

  // Starts the polling task: one poll at once, then one per interval until ctx ends or Stop.
  void Start(const Context& ctx);
  // Ends the polling task after its current poll. A second call does nothing.
  void Stop();
  // Without Start these return at once; otherwise they wait for the first finished poll (ready)
  // or the first successful experiment listing (loaded), or fail with ctx's error.
  Error WaitForReady(const Context& ctx) const;
  Error WaitForLoaded(const Context& ctx) const;
  bool Loaded() const { return loaded_.HasFired(); }

  // One poll; polls never overlap. Safe at any time, with or without Start.
  void Poll(const Context& ctx);
  // Once the first poll has finished, the new listener is also called at once on this task.
  void AddUpdateListener(Listener listener);
  // Replaces the developer overrides (null clears them) and calls the listeners once the first
  // poll has finished. Overrides act only on IsEnabled and GetBool of model adapters.
  void SetLocalOverrides(const OverrideMap* overrides);

  // The flags of `model`: its own merged set when the model list named it, else the global set.
  FlagMapPtr GetEffectiveFlags(Model model) const;
  // Ids of the experiment listing and of the model list, without duplicates, ascending.
  std::vector<int32_t> GetEffectiveExperimentIDs() const;

 private:
  friend std::shared_ptr<FeatureProvider> NewFaskorAdapter(
      const Context&, const std::shared_ptr<FaskorStateCache>&, Model);
  friend std::shared_ptr<FeatureProvider> NewPolledFaskorAdapter(
      const Context&, const std::shared_ptr<FaskorStateCache>&);
  struct Snapshot {
    FlagMapPtr flags;
    std::vector<int32_t> ids;
    std::shared_ptr<const OverrideMap> overrides;
    bool loaded = false;
  };
  // The adapter's four fields, taken under one read lock.
  Snapshot TakeSnapshot(Model model, bool with_overrides) const;

  void RebuildEffectiveFlagsLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  FlagMapPtr EffectiveFlagsLocked(Model model) const ABSL_SHARED_LOCKS_REQUIRED(mu_);
  std::vector<int32_t> EffectiveIDsLocked() const ABSL_SHARED_LOCKS_REQUIRED(mu_);
  Error WaitFor(const Context& ctx, const Event& ev) const;

  absl::Mutex poll_mu_ ABSL_ACQUIRED_BEFORE(mu_);
  mutable absl::Mutex mu_;
  FlagMapPtr experiment_flags_ ABSL_GUARDED_BY(mu_);
  absl::flat_hash_map<std::string, FlagMapPtr> model_flags_ ABSL_GUARDED_BY(mu_);
  absl::flat_hash_map<std::string, std::vector<std::string>> model_ignore_experiments_
      ABSL_GUARDED_BY(mu_);
  std::vector<int32_t> experiment_ids_ ABSL_GUARDED_BY(mu_);
  std::vector<int32_t> model_experiment_ids_ ABSL_GUARDED_BY(mu_);
  absl::flat_hash_map<std::string, FlagMapPtr> effective_flags_cache_ ABSL_GUARDED_BY(mu_);
  std::shared_ptr<const OverrideMap> local_overrides_ ABSL_GUARDED_BY(mu_);
  std::vector<Listener> update_listeners_ ABSL_GUARDED_BY(mu_);
  bool started_ ABSL_GUARDED_BY(mu_) = false;

  const absl::Duration polling_interval_;
  const std::shared_ptr<FaskorClient> client_;
  const std::string update_channel_;
  Event stop_;
  Event ready_;
  Event loaded_;
};

std::shared_ptr<FaskorStateCache> NewFaskorStateCache(std::shared_ptr<FaskorClient> client,
                                                      absl::Duration polling_interval,
                                                      std::string update_channel);

// A provider over one snapshot of the cache for `model`, with the developer overrides. Waits
// for the cache to be ready (when started); a failed wait is reported and the adapter is built
// from whatever the cache holds. A null cache gives an empty, not-loaded adapter.
std::shared_ptr<FeatureProvider> NewFaskorAdapter(const Context& ctx,
                                                  const std::shared_ptr<FaskorStateCache>& cache,
                                                  Model model);
// The same for the flags not tied to a model, without overrides: what the flag listing and the
// developer-mode check see, so overrides never show there.
std::shared_ptr<FeatureProvider> NewPolledFaskorAdapter(
    const Context& ctx, const std::shared_ptr<FaskorStateCache>& cache);
// An adapter over one listing answer: loaded when `resp` is given, no overrides.
std::shared_ptr<FeatureProvider> NewFaskorAdapterFromResponse(
    const v1internal::ListExperimentsResponse* resp);

class FaskorFactory final : public FeatureProviderFactory {
 public:
  explicit FaskorFactory(std::shared_ptr<FaskorStateCache> snapshot)
      : snapshot_(std::move(snapshot)) {}
  std::shared_ptr<FeatureProvider> NewProvider(const Context& ctx, Model model) override {
    return NewFaskorAdapter(ctx, snapshot_, model);
  }

 private:
  std::shared_ptr<FaskorStateCache> snapshot_;
};

std::shared_ptr<FaskorFactory> NewFaskorFactory(std::shared_ptr<FaskorStateCache> cache);

}  // namespace hov::experiments
