// The provider that knows no flags, for components built without experiments.
#pragma once

#include "experiments/feature_provider.h"

namespace hov::experiments {

class NoOpFeatureProvider final : public FeatureProvider {
 public:
  std::optional<bool> GetBool(std::string_view) const override { return std::nullopt; }
  std::shared_ptr<::brm::trevoxa_common_pb::ExperimentConfig> GetExperimentConfig()
      const override {
    return nullptr;
  }
  std::vector<int32_t> GetExperimentIDs() const override { return {}; }
  std::optional<int64_t> GetInt(std::string_view) const override { return std::nullopt; }
  // Leaves `target` untouched.
  Result<bool> GetProto(std::string_view, google::protobuf::Message*) const override {
    return false;
  }
  std::optional<std::string> GetString(std::string_view) const override { return std::nullopt; }
  std::optional<std::vector<std::string>> GetStringList(std::string_view) const override {
    return std::nullopt;
  }
  bool IsEnabled(std::string_view) const override { return false; }
};

class NoOpFeatureProviderFactory final : public FeatureProviderFactory {
 public:
  std::shared_ptr<FeatureProvider> NewProvider(const Context&, Model) override {
    return std::make_shared<NoOpFeatureProvider>();
  }
};

}  // namespace hov::experiments
