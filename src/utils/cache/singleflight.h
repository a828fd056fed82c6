#pragma once

// Concurrent calls under one key share one execution and its result.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/functional/function_ref.h"
#include "absl/synchronization/mutex.h"
#include "absl/synchronization/notification.h"
#include "base/errors/errors.h"

namespace hov::cache {

template <class T>
class Group {
 public:
  // Runs fn unless a call under key is in flight, in which case it waits for
  // that call and returns its result.
  Result<T> Do(const std::string& key, absl::FunctionRef<Result<T>()> fn) {
    std::shared_ptr<Call> call;
    bool leader = false;
    {
      absl::MutexLock lock(&mu_);
      auto it = calls_.find(key);
      if (it != calls_.end()) {
        call = it->second;
        ++call->dups;
      } else {
        call = std::make_shared<Call>();
        calls_.emplace(key, call);
        leader = true;
      }
    }
    if (!leader) {
      call->done.WaitForNotification();
      return *call->result;
    }
    // Waiters must be released even when fn panics; they then see an error.
    struct Finish {
      Group* g;
      const std::string& key;
      std::shared_ptr<Call>& call;
      ~Finish() {
        if (!call->result.has_value()) call->result.emplace(New("singleflight: call panicked"));
        {
          absl::MutexLock lock(&g->mu_);
          g->calls_.erase(key);
        }
        call->done.Notify();
      }
    };
    Finish finish{this, key, call};
    call->result.emplace(fn());
    return *call->result;
  }

  // Callers waiting on the call in flight under key (for tests and diagnostics).
  size_t Waiting(const std::string& key) const {
    absl::MutexLock lock(&mu_);
    auto it = calls_.find(key);
    return it == calls_.end() ? 0 : it->second->dups;
  }

 private:
  struct Call {
    absl::Notification done;
    std::optional<Result<T>> result;
    size_t dups = 0;  // guarded by the group's mutex
  };

  mutable absl::Mutex mu_;
  absl::flat_hash_map<std::string, std::shared_ptr<Call>> calls_;
};

}  // namespace hov::cache
