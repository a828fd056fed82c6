// Character diffs and combo diffs: changes inside lines, for showing predicted edits.
//
// GetCharacterDiff uses the differ's standard semantic cleanup; GetCharacterDiffCustom only
// shifts edit boundaries with a score tuned for code (after closing brackets, semicolons and
// line breaks; never before opening brackets or operators or next to a full stop). A combo
// diff is a sorted line diff whose changed lines carry their character diff against the
// neighbouring counterpart line. All functions are pure.
#pragma once

#include <string_view>

#include "base/errors/errors.h"
#include "base/text/dmp/dmp.h"
#include "diff_action_pb/diff_action.pb.h"
#include "language_server/diff_action/line_diff.h"

namespace hov::diff_action {

using brm::diff_action_pb::CharacterDiff;
using brm::diff_action_pb::ComboDiff;

CharacterDiff GetCharacterDiff(std::string_view old_text, std::string_view new_text);
CharacterDiff GetCharacterDiffCustom(std::string_view old_text, std::string_view new_text);

// Fails only with "error getting Unified Diff" when the line diff fails.
Result<ComboDiff> GetComboDiff(std::string_view old_text, std::string_view new_text);

// Neighbouring DELETE/INSERT lines (either order) are paired and get their character diff;
// every other line one change holding the whole line. Never fails.
Result<ComboDiff> ConvertUnifiedDiffToComboDiff(const UnifiedDiff& diff);

// The code-aware boundary score, 0 to 10.
int CustomBoundaryScore(std::u32string_view one, std::u32string_view two);

// Lossless boundary shifting with CustomBoundaryScore.
dmp::Diffs DiffCleanupSemanticLosslessCustom(dmp::Diffs diffs);

}  // namespace hov::diff_action
