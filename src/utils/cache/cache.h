#pragma once

// A holder for one value that is expensive to fetch (typically a backend
// answer). A fresh value is returned at once; a stale one too, while a refresh
// runs in the background; a missing one is fetched under the caller's context.
// Concurrent refreshes collapse into one fetch. A failed refresh is remembered
// (damping retries) and reported unless the owner declared it benign.

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "absl/time/time.h"
#include "base/context/context.h"
#include "base/errors/errors.h"
#include "base/log/log.h"
#include "base/task/task.h"
#include "base/time/time.h"
#include "utils/cache/singleflight.h"
#include "utils/errorreport/errorreport.h"

namespace hov::cache {

// A stale entry is not refreshed again while the last failure is younger than
// the smaller of the freshness period and this.
inline constexpr absl::Duration kMaxStaleFailureWindow = absl::Seconds(30);

// Settings the options change; the same for every value type.
struct CacheOptions {
  std::function<bool(const Error&)> is_benign_error;
  absl::Duration failure_backoff = absl::ZeroDuration();
  Clock* clock = nullptr;  // the real clock when unset
};
using Option = std::function<void(CacheOptions&)>;

// Errors for which pred is true are not reported (logged at verbose level 2).
Option WithBenignErrorPredicate(std::function<bool(const Error&)> pred);
// Errors that are, or wrap, one of errs are not reported.
Option WithIgnoredReportErrors(std::vector<Error> errs);
// An empty cache answers with the last failure for d instead of fetching.
Option WithFailureBackoff(absl::Duration d);
// Reads time from clock (tests); it must outlive the cache.
Option WithClock(Clock& clock);

template <class T>
class Cache : public std::enable_shared_from_this<Cache<T>> {
  struct PassKey {};

 public:
  using FetchFunc = std::function<Result<T>(const Context&)>;

  struct CachedEntry {
    T value;
    absl::Time timestamp;
  };
  struct RefreshFailure {
    Error err;
    absl::Time at;
  };
  struct Peeked {
    T value;
    absl::Time timestamp;
  };

  Cache(PassKey, std::string key, absl::Duration ttl, FetchFunc fetch, CacheOptions options)
      : key_(std::move(key)),
        ttl_(ttl),
        fetch_func_(std::move(fetch)),
        is_benign_error_(std::move(options.is_benign_error)),
        failure_backoff_(options.failure_backoff),
        clock_(options.clock != nullptr ? options.clock : &RealClock()) {}

  template <class... Opts>
  static std::shared_ptr<Cache> Make(std::string key, absl::Duration ttl, FetchFunc fetch,
                                     const Opts&... opts) {
    CacheOptions options;
    (opts(options), ...);
    return std::make_shared<Cache>(PassKey{}, std::move(key), ttl, std::move(fetch),
                                   std::move(options));
  }

  // The cached value, stale or not (a stale one starts a background refresh
  // unless a refresh failed recently); on a miss, the result of a fetch under
  // ctx, or the last failure while the failure back-off lasts.
  Result<T> Get(const Context& ctx) {
    const absl::Time now = clock_->Now();
    if (std::shared_ptr<const CachedEntry> entry = cached_value_.load()) {
      if (now - entry->timestamp < ttl_) {
        log::V(2).Infof("Cache(%s): Returning fresh value from cache", key_);
      } else if (!InFailureBackoff(now)) {
        log::V(2).Infof("Cache(%s): Returning stale value from cache, triggering background refresh",
                        key_);
        StartBackgroundRefresh();
      }
      return entry->value;
    }
    if (failure_backoff_ > absl::ZeroDuration()) {
      std::shared_ptr<const RefreshFailure> failure = last_failure_.load();
      if (failure && failure->err && now - failure->at < failure_backoff_) return failure->err;
    }
    log::V(2).Infof("Cache(%s): Cache miss, forcing refresh", key_);
    return Refresh(ctx);
  }

  // The value only when it is fresh; never fetches, never logs.
  std::optional<T> GetCached() const {
    std::shared_ptr<const CachedEntry> entry = cached_value_.load();
    if (!entry || clock_->Now() - entry->timestamp >= ttl_) return std::nullopt;
    return entry->value;
  }

  // The value and its timestamp whenever there is one, whatever its age.
  std::optional<Peeked> Peek() const {
    std::shared_ptr<const CachedEntry> entry = cached_value_.load();
    if (!entry) return std::nullopt;
    return Peeked{entry->value, entry->timestamp};
  }

  void Set(T value) { SetWithTime(std::move(value), clock_->Now()); }

  void SetWithTime(T value, absl::Time timestamp) {
    cached_value_.store(std::make_shared<const CachedEntry>(CachedEntry{std::move(value), timestamp}));
    last_failure_.store(nullptr);
  }

  void Clear() {
    cached_value_.store(nullptr);
    last_failure_.store(nullptr);
  }

  void ClearAndRefresh() {
    Clear();
    StartBackgroundRefresh();
  }

  // Forgets the last failure and fetches under ctx.
  Result<T> ForceRefresh(const Context& ctx) {
    last_failure_.store(nullptr);
    return Refresh(ctx);
  }

  const std::string& key() const { return key_; }
  // Callers waiting on a refresh in flight (tests and diagnostics).
  size_t RefreshWaiters() const { return group_.Waiting(RefreshKey()); }

 private:
  std::string RefreshKey() const { return "refresh-" + key_; }

  bool InFailureBackoff(absl::Time now) const {
    std::shared_ptr<const RefreshFailure> failure = last_failure_.load();
    return failure && now - failure->at < std::min(ttl_, kMaxStaleFailureWindow);
  }

  Result<T> Refresh(const Context& ctx) {
    if (!fetch_func_) return Errorf("cache(%s): no fetch function configured", key_);
    return group_.Do(RefreshKey(), [&]() -> Result<T> {
      log::V(2).Infof("Cache(%s): Starting singleflight refresh", key_);
      Result<T> r = fetch_func_(ctx);
      if (!r.ok()) {
        Error err = r.error();
        last_failure_.store(
            std::make_shared<const RefreshFailure>(RefreshFailure{err, clock_->Now()}));
        if (is_benign_error_ && is_benign_error_(err)) {
          log::V(2).Infof("Cache(%s): Singleflight refresh not applicable: %v", key_, err);
        } else {
          log::Warningf("Cache(%s): Singleflight refresh failed: %v", key_, err);
          // An error that already has an event id was reported where it arose.
          if (!errorreport::HasEventID(err)) errorreport::ReportErrorContext(ctx, err);
        }
        return err;
      }
      cached_value_.store(
          std::make_shared<const CachedEntry>(CachedEntry{*r, clock_->Now()}));
      last_failure_.store(nullptr);
      return r;
    });
  }

  void StartBackgroundRefresh() {
    // The task keeps the cache alive until its fetch returns.
    task::Go("cacherefresh", [self = this->shared_from_this()] {
      Result<T> r = self->Refresh(Context::Background());
      if (!r.ok()) log::Warningf("Failed to refresh cache in background: %v", r.error());
    });
  }

  const std::string key_;
  std::atomic<std::shared_ptr<const CachedEntry>> cached_value_;
  std::atomic<std::shared_ptr<const RefreshFailure>> last_failure_;
  Group<T> group_;
  const absl::Duration ttl_;
  const FetchFunc fetch_func_;
  const std::function<bool(const Error&)> is_benign_error_;
  const absl::Duration failure_backoff_;
  Clock* const clock_;
};

// A new cache named key (shown in every log line), fresh for ttl after each
// successful fetch. fetch may be empty for caches filled only with Set.
template <class T, class... Opts>
std::shared_ptr<Cache<T>> NewCache(std::string key, absl::Duration ttl,
                                   typename Cache<T>::FetchFunc fetch, const Opts&... opts) {
  return Cache<T>::Make(std::move(key), ttl, std::move(fetch), opts...);
}

}  // namespace hov::cache
