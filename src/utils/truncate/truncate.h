#pragma once

// Cutting texts to a byte budget without splitting UTF-8 characters, with a
// visible marker of what was left out. Budgets are bytes of UTF-8, never
// characters; a negative budget is outside the contract (callers clamp at 0).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hov::utils {

// Which part of a text survives a cut.
enum class TruncationPriority : int {
  KeepStart = 0,     // keep the beginning, cut the end (the default)
  KeepEnd = 1,       // keep the end, cut the beginning
  KeepBothEnds = 2,  // keep half the budget at each end, cut the middle
};

struct TruncationConfig {
  int64_t max_bytes = 0;
  TruncationPriority priority = TruncationPriority::KeepStart;
  bool cut_on_line_boundary = false;
};

// An option of Truncate. A plain value (function pointer and argument) so the
// shared WithCutOnLineBoundary constant needs no start-up work.
struct TruncationOption {
  void (*apply)(TruncationConfig&, TruncationPriority);
  TruncationPriority arg;
  void operator()(TruncationConfig& c) const { apply(c, arg); }
};

constexpr TruncationOption WithTruncationPriority(TruncationPriority p) {
  return {[](TruncationConfig& c, TruncationPriority v) { c.priority = v; }, p};
}
inline constexpr TruncationOption WithCutOnLineBoundary{
    [](TruncationConfig& c, TruncationPriority) { c.cut_on_line_boundary = true; },
    TruncationPriority::KeepStart};

struct TruncationOutput {
  std::string Prefix;
  std::string Suffix;
  int64_t num_truncated_bytes = 0;
  int64_t num_truncated_lines = 0;

  // Prefix, "<truncated N bytes>" (only when something was cut) and Suffix,
  // the non-empty ones joined with "\n".
  std::string ToTruncatedBytesString() const;
  // The same with "<truncated N lines>".
  std::string ToTruncatedLinesString() const;
};

TruncationConfig NewDefaultTruncationConfig(int64_t max_bytes);

TruncationOutput TruncateWithConfig(std::string_view text, const TruncationConfig& config);

template <class... Opts>
TruncationOutput Truncate(std::string_view text, int64_t max_bytes, const Opts&... opts) {
  TruncationConfig config = NewDefaultTruncationConfig(max_bytes);
  (opts(config), ...);
  return TruncateWithConfig(text, config);
}

// The longest beginning of at most n bytes that does not end inside a
// character (a trailing U+FFFD, genuine or from bad bytes, is dropped too).
std::string_view CutOffEnd(std::string_view text, int64_t n);
// The longest end of at most n bytes that does not start inside a character.
std::string_view CutOffStart(std::string_view text, int64_t n);

// Number of "\n" plus one.
int64_t CountLines(std::string_view text);

// Splits at "\n" and removes one trailing "\r" from each line; the empty text
// gives one empty line.
std::vector<std::string_view> OsAwareSplitLines(std::string_view text);

// Byte offsets [start, end) of lines startLine..endLine (0-based) in buf.
std::pair<int64_t, int64_t> FindLineRangeOffsets(std::string_view buf, int64_t start_line,
                                                 int64_t end_line);

}  // namespace hov::utils
