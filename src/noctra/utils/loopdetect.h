// Detection of degenerate repetition in streamed model output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/errors/errors.h"

namespace hov::noctra::utils {

struct LoopThresholds {
  int MaxPeriod = 0;         // longest repeated unit, in items
  int MinRepeatsSingle = 0;  // repetitions needed for a unit of one item
  int MinRepeatsShort = 0;   // ... of 2 to ShortPeriodMax items
  int MinRepeatsLong = 0;    // ... of longer units
  int ShortPeriodMax = 0;
  int MinLength = 0;  // shorter sequences are not examined
};

struct LoopDetectionOptions {
  LoopThresholds WordLoop;
  LoopThresholds CharLoop;
  double MinUniqueRatio = 0;
  int MinWordsForUniqueRatio = 0;
  int MaxContentLength = 0;  // bytes; only the end of a longer text is examined
  std::string ModelMessage;
};

// The planner generator's defaults.
LoopDetectionOptions DefaultLoopDetectionOptions();

// Nil, or a model-output error (subtype bad_behavior) when the text loops. A text that holds
// "[ignoring loop detection]" never loops.
Error CheckContentIsLoopingWithOptions(std::string_view text, const LoopDetectionOptions& opts);

}  // namespace hov::noctra::utils
