// An in-memory provider whose values are set by hand. The terminal client's store uses it to
// force single flags on or off; tests use it to run code under chosen flags.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/synchronization/mutex.h"
#include "experiments/feature_provider.h"

namespace hov::experiments {

// Whether a flag exists at all for the typed getters is decided by the enabled entry: a typed
// value is answered only while that entry is true. Safe for concurrent use.
class MockFeatureProvider final : public FeatureProvider {
 public:
  // Each setter replaces an earlier value of the same name. SetIsEnabled touches only the
  // enabled entry; the typed setters also switch the flag on.
  void SetIsEnabled(std::string_view name, bool value);
  void SetString(std::string_view name, std::string value);
  void SetInt(std::string_view name, int64_t value);
  void SetStringList(std::string_view name, std::vector<std::string> values);
  // Keeps the message itself, not a copy: later changes to it show in GetProto.
  void SetProto(std::string_view name, std::shared_ptr<const google::protobuf::Message> msg);

  std::optional<bool> GetBool(std::string_view name) const override;
  std::shared_ptr<::brm::trevoxa_common_pb::ExperimentConfig> GetExperimentConfig()
      const override {
    return nullptr;
  }
  std::vector<int32_t> GetExperimentIDs() const override { return {}; }
  // An int entry, else a string entry holding a base-10 signed 64-bit integer.
  std::optional<int64_t> GetInt(std::string_view name) const override;
  // A proto entry is merged into the reset target; else a string entry is read as the target's
  // JSON form, strictly (an unknown field is an error).
  Result<bool> GetProto(std::string_view name, google::protobuf::Message* target) const override;
  std::optional<std::string> GetString(std::string_view name) const override;
  std::optional<std::vector<std::string>> GetStringList(std::string_view name) const override;
  bool IsEnabled(std::string_view name) const override;

 private:
  bool OnLocked(std::string_view name) const ABSL_SHARED_LOCKS_REQUIRED(mu_);

  mutable absl::Mutex mu_;
  absl::flat_hash_map<std::string, bool> enabled_flags_ ABSL_GUARDED_BY(mu_);
  absl::flat_hash_map<std::string, std::string> string_flags_ ABSL_GUARDED_BY(mu_);
  absl::flat_hash_map<std::string, int64_t> int_flags_ ABSL_GUARDED_BY(mu_);
  absl::flat_hash_map<std::string, std::vector<std::string>> string_list_flags_
      ABSL_GUARDED_BY(mu_);
  absl::flat_hash_map<std::string, std::shared_ptr<const google::protobuf::Message>> proto_flags_
      ABSL_GUARDED_BY(mu_);
};

std::shared_ptr<MockFeatureProvider> NewMockFeatureProvider();

}  // namespace hov::experiments
