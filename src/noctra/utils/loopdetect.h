// Detection of degenerate repetition in streamed model output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/errors/errors.h"

namespace hov::noctra::utils {

struct LoopThresholds {
  int max_period = 0;         // longest repeated unit, in items
  int min_repeats_single = 0;  // repetitions needed for a unit of one item
  int min_repeats_short = 0;   // ... of 2 to ShortPeriodMax items
  int min_repeats_long = 0;    // ... of longer units
  int short_period_max = 0;
  int MinLength = 0;  // shorter sequences are not examined
};

struct LoopDetectionOptions {
  LoopThresholds word_loop;
  LoopThresholds char_loop;
  double min_unique_ratio = 0;
  int min_words_for_unique_ratio = 0;
  int max_content_length = 0;  // bytes; only the end of a longer text is examined
  std::string ModelMessage;
};

// The planner generator's defaults.
LoopDetectionOptions DefaultLoopDetectionOptions();

// Nil, or a model-output error (subtype bad_behavior) when the text loops. A text that holds
// "[ignoring loop detection]" never loops.
Error CheckContentIsLoopingWithOptions(std::string_view text, const LoopDetectionOptions& opts);

}  // namespace hov::noctra::utils
