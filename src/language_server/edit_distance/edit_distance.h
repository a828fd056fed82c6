// The stretch of a text closest to a query by edit distance over code points.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/context/context.h"
#include "base/errors/errors.h"

namespace hov::edit_distance {

struct Match {
  int64_t distance = 0;  // rune insertions, deletions and substitutions
  int64_t start = 0;     // byte offsets into the text, end exclusive
  int64_t end = 0;
  friend bool operator==(const Match&, const Match&) = default;
};

// The first exact occurrence when there is one (distance 0). Otherwise the exact
// approximate-substring programme, or, when the byte lengths' product exceeds 20 MiB, an
// estimate from the longest common subsequence; only the estimate consults ctx, and its
// failure is the only error. Invalid bytes count as one rune each.
Result<Match> MinEditDistance(const Context& ctx, std::string_view query, std::string_view text);

}  // namespace hov::edit_distance
