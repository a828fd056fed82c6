// Line diffs over the UnifiedDiff message: computing them, rebuilding either side, sorting
// change runs, cutting them into sequentially applied DiffBlocks, applying and printing blocks.
//
// Every function is pure. Line texts never hold their line terminator; what a "line" is
// depends on the split function the caller passes (NewlineSplit keeps a "\r" before "\n",
// utils::OsAwareSplitLines drops it).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "absl/functional/function_ref.h"
#include "base/errors/errors.h"
#include "diff_action_pb/diff_action.pb.h"

namespace hov::diff_action {

using brm::diff_action_pb::DiffBlock;
using brm::diff_action_pb::UnifiedDiff;

// Pieces of a text, viewing into it.
using SplitFn = absl::FunctionRef<std::vector<std::string_view>(std::string_view)>;

// Cuts at every "\n": "a\n" gives "a" and "", the empty text one empty piece.
std::vector<std::string_view> NewlineSplit(std::string_view text);

// One hunk read back from anchored diff text.
struct UnifiedDiffHunk {
  int64_t from_file_start_line = 0;  // 1-based
  int64_t from_file_num_lines = 0;
  int64_t to_file_start_line = 0;
  int64_t to_file_num_lines = 0;
  std::string raw_diff;  // body lines joined with "\n"
};

// The line diff of two texts. Fails only when the diff text cannot be parsed back, with a
// diff without lines.
Result<UnifiedDiff> GetUnifiedDiffSplitFn(std::string_view old_text, std::string_view new_text,
                                          SplitFn split);
Result<UnifiedDiff> GetUnifiedDiffNewlineSplit(std::string_view old_text,
                                               std::string_view new_text);

// The sides joined with "\n" (UNSPECIFIED lines belong to both); "" for an absent diff.
std::string UnifiedDiffToNewString(const UnifiedDiff* diff);
std::string UnifiedDiffToOldString(const UnifiedDiff* diff);

// Within each change run, inserted lines first, then deleted ones; a line removed and added
// again becomes one UNCHANGED line. Lines of other types are dropped.
UnifiedDiff SortUnifiedDiff(const UnifiedDiff& diff);

// Alternating runs of UNCHANGED lines and change runs.
std::vector<UnifiedDiff> SplitDiffByUnchangedLines(const UnifiedDiff& diff);

// Change runs with `context` lines around them, merged when at most `context` apart (widened
// before merging unless `merge_first`). Each block addresses the text that results from
// applying the blocks before it.
std::vector<DiffBlock> UnifiedDiffToSequentialDiffBlocks(const UnifiedDiff& diff, int context,
                                                         bool merge_first);

// Replaces the block's line range of text by its new side. Fails with "invalid start line %v
// vs length %v" when the block starts past the end.
Result<std::string> ApplyDiffBlock(std::string_view text, const DiffBlock* block);

// Unified-diff hunks of a block with at most `max_unchanged` context lines (negative: no
// limit, one hunk). A line of a type other than INSERT, DELETE and UNCHANGED fails with
// "unknown line type: %v".
Result<std::string> FormatDiffBlockAsString(const DiffBlock* block, int max_unchanged);

// Hunks of anchored diff text (three header lines first). Fails when a hunk header's number
// does not fit 64 bits.
Result<std::vector<UnifiedDiffHunk>> ParseRawDiffSplitFn(std::string_view text, SplitFn split);

}  // namespace hov::diff_action
