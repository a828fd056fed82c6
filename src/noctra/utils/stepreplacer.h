// String replacements of a copied conversation: rewriting every text that crosses between the
// copy and its source, with a cheap screen that rules out messages nothing can change.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "utils/proto_utils/map_strings.h"

namespace brm::noctra_pb {
class NoctraTrajectoryMetadata;
}  // namespace brm::noctra_pb

namespace hov::noctra::utils {

using ReplaceFn = std::function<std::string(const std::string&)>;
// True when the bytes may hold a text the matching ReplaceFn would change (never false then).
using ScreenFn = std::function<bool(std::string_view)>;

// The trajectory's metadata, as the trajectory hands out a copy of it; null when unset.
using TrajectoryMetadata = brm::noctra_pb::NoctraTrajectoryMetadata;

struct StepReplacer {
  ReplaceFn Replace;
  ScreenFn Screen;

  // The step itself and false when the screen rules out every string of it; otherwise a
  // rewritten copy and whether any string changed.
  template <class Step>
  std::pair<std::shared_ptr<const Step>, bool> Apply(std::shared_ptr<const Step> step) const {
    return proto_utils::MapProtoStringsScreened<Step>(std::move(step), Replace, Screen);
  }
};

StepReplacer NewStepReplacer(const TrajectoryMetadata* metadata);

// Each original becomes its replacement, in one left-to-right pass.
ReplaceFn ReplaceFunc(const TrajectoryMetadata* metadata);
// The reverse: each replacement becomes its original, the list taken last entry first.
ReplaceFn UnreplaceFunc(const TrajectoryMetadata* metadata);
// Old and new strings alternately; an odd count is a programming error and panics.
ReplaceFn ReplaceFnFromPairs(std::span<const std::string> pairs);
// A string that is a key of the map as a whole becomes its value; others stay.
ReplaceFn ReplaceFnFromMap(std::map<std::string, std::string> m);
// The screen for the forward direction.
ScreenFn ReplaceScreen(const TrajectoryMetadata* metadata);

}  // namespace hov::noctra::utils
