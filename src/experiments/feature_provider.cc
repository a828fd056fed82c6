#include "experiments/feature_provider.h"

#include "experiments/noop.h"

namespace hov::experiments {

bool IsLoaded(const FeatureProvider* provider) {
  if (provider == nullptr || dynamic_cast<const NoOpFeatureProvider*>(provider) != nullptr) {
    return false;
  }
  if (const auto* r = dynamic_cast<const LoadedReporter*>(provider)) return r->Loaded();
  return true;
}

}  // namespace hov::experiments
