// Experiment flags from a snapshot built into the program, for when the experiment service is
// not used. The snapshot is a JSON document of flag layers: a base layer, then layers per
// subclient, operating system, subclient-and-system pair and model profile. The providers made
// here answer exactly like service-backed ones, without overrides.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/synchronization/mutex.h"
#include "base/errors/errors.h"
#include "experiments/feature_provider.h"

namespace velmar::internal::skyloom::v1internal {
class ListExperimentsResponse;
}  // namespace velmar::internal::skyloom::v1internal

namespace hov::snapshotfaskorfp {

using experiments::FeatureProvider;
using experiments::FeatureProviderFactory;
using experiments::Model;

// Who is asking: the program's client name, its subclient ("cli" for the terminal front ends)
// and the operating system name.
struct Properties {
  std::string client_type;
  std::string subclient_type;
  std::string OSType;

  struct Normalized {
    std::string client;     // "vostra" or "hovermantle"
    std::string subclient;  // upper case; "HUB" when none
    std::string system;     // "macos", "windows" or "linux"
  };
  Normalized normalized() const;
};

enum class FlagKind : int { kNone = 0, kBool = 1, kInt = 2, kDouble = 3, kString = 4 };

// One layer entry; an entry of kind kNone removes the flag.
struct FlagValue {
  FlagKind kind = FlagKind::kNone;
  bool bool_val = false;
  int64_t int_val = 0;
  double double_val = 0;
  std::string str_val;
};

// JSON forms: null, true/false, a string, {"double": number}, anything else a base-10 signed
// 64-bit integer (whose parse error is the error).
Result<FlagValue> ParseFlagValue(std::string_view json_text);
Result<std::string> FormatFlagValue(const FlagValue& v);

// Ordered maps: layers apply and flags come out in name order.
using FlagMap = std::map<std::string, FlagValue>;
using LayerMap = std::map<std::string, FlagMap>;

struct CohortSnapshot {
  FlagMap Base;                                 // "base"
  LayerMap Subclients;                          // "subclients"
  LayerMap OS;                                  // "os"
  LayerMap Overrides;                           // "overrides", key "<SUBCLIENT>,<system>"
  LayerMap model_profiles;                       // "model_profiles"
  std::map<std::string, std::string> Models;    // "models": model enum name -> profile name
};

Result<CohortSnapshot> ParseCohortSnapshot(std::string_view json_text);
// All keys but "base" are left out while empty.
Result<std::string> FormatCohortSnapshot(const CohortSnapshot& s);

// The response a cohort gives for the properties and model: base, then the subclient, system,
// combined and model-profile layers.
void ResponseForCohort(const CohortSnapshot& cohort, const Properties::Normalized& props,
                       Model model,
                       velmar::internal::skyloom::v1internal::ListExperimentsResponse* out);

// The same over the built-in document (decoded once per process; an undecodable built-in
// document stops the process).
void ResponseForModel(const Properties& props, Model model,
                      velmar::internal::skyloom::v1internal::ListExperimentsResponse* out);

// One provider per model, built on first request and kept for the factory's life.
class FactoryFunc final : public FeatureProviderFactory {
 public:
  explicit FactoryFunc(Properties props) : props_(std::move(props)) {}
  std::shared_ptr<FeatureProvider> NewProvider(const Context& ctx, Model model) override;

 private:
  absl::Mutex mu_;
  absl::flat_hash_map<int, std::shared_ptr<FeatureProvider>> providers_ ABSL_GUARDED_BY(mu_);
  const Properties props_;
};

std::shared_ptr<FeatureProviderFactory> NewFactory(Properties props);

// The built-in document's text.
std::string_view BuiltinSnapshot();

}  // namespace hov::snapshotfaskorfp
