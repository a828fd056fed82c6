#pragma once

// Fuzzy scoring of a query against a target the way editors rank the results
// of their file pickers: characters in order, bonuses for consecutive runs,
// matching case, the start of the target, characters after separators and
// upper-case letters inside words.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hov::utils {

struct FuzzyScore {
  int64_t score = 0;
  std::vector<int> positions;  // matched positions in the target, in characters
};

// Scores target against query. Without allowNonContiguous the first query
// character may only match where the target (from there on) begins with the
// whole lower-cased query.
FuzzyScore ScoreFuzzy(std::string_view target, std::string_view query, bool allow_non_contiguous);

// Per-byte counters.
using CharCounts = std::array<int32_t, 256>;

// Counts of the bytes of s (callers pass lower-cased text); "/" and "\" are
// not counted, so separators never make a key fail the pre-filter.
CharCounts StringToCharCounts(std::string_view s);
// Whether target has at least as many of every byte as query.
bool EnoughCharsInTarget(const CharCounts& target, const CharCounts& query);
// Whether the characters of query occur in order in target, "/" and "\"
// counting as equal.
bool ContainsQueryCharsInOrderCaseSensitive(std::string_view target, std::string_view query);
}  // namespace hov::utils
