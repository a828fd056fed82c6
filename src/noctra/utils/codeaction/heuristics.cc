#include "noctra/utils/codeaction/heuristics.h"

#include "base/log/log.h"
#include "diff_action_pb/diff_action.pb.h"
#include "noctra_pb/noctra.pb.h"
#include "re2/re2.h"

namespace hov::noctra::utils {
namespace {

using brm::diff_action_pb::UnifiedDiff;
using brm::diff_action_pb::UNIFIED_DIFF_LINE_TYPE_DELETE;
using brm::diff_action_pb::UNIFIED_DIFF_LINE_TYPE_INSERT;
using brm::diff_action_pb::UNIFIED_DIFF_LINE_TYPE_UNCHANGED;

// A lazy rewrite only counts when it swallows a block at least this large.
constexpr int kMinDeletedAroundPlaceholder = 200;
constexpr double kMaxDeletedRatio = 0.8;

// The candidate inserted line scanning from `begin` towards `end` by `step`: the first
// non-empty inserted line, kept only when every non-empty line passed over was deleted and
// there were enough of them. Returns -1 without a candidate.
int Candidate(const UnifiedDiff& diff, int begin, int end, int step) {
  int deleted = 0;
  for (int i = begin; i != end; i += step) {
    const auto& line = diff.lines(i);
    if (line.text().empty()) continue;
    if (line.type() == UNIFIED_DIFF_LINE_TYPE_INSERT) {
      return deleted >= kMinDeletedAroundPlaceholder ? i : -1;
    }
    if (line.type() != UNIFIED_DIFF_LINE_TYPE_DELETE) return -1;
    ++deleted;
  }
  return -1;
}

}  // namespace

brm::noctra_pb::CodeHeuristicFailure LazyCommentHeuristic::HeuristicFailureType() const {
  return brm::noctra_pb::CODE_HEURISTIC_FAILURE_LAZY_COMMENT;
}

brm::noctra_pb::CodeHeuristicFailure DeletedLinesHeuristic::HeuristicFailureType() const {
  return brm::noctra_pb::CODE_HEURISTIC_FAILURE_DELETED_LINES;
}

bool LazyCommentHeuristic::IsLazyComment(std::string_view text) {
  if (text.empty()) return false;
  static const RE2* const whole = new RE2(R"(^\s*((//?|[#!;-]|--)\s*(\.+)|<!--\s*\.+\s*-->)\s*$)");
  static const RE2* const braces = new RE2(R"(\{\{ ... \}\})");
  if (!whole->ok() || !braces->ok()) {
    log::Errorf("Error in isLazyComment: %v", !whole->ok() ? whole->error() : braces->error());
    return false;
  }
  return RE2::FullMatch(text, *whole) || RE2::PartialMatch(text, *braces);
}

bool LazyCommentHeuristic::ShouldFail(const brm::diff_action_pb::DiffBlock& block) const {
  const UnifiedDiff& diff = block.unified_diff();
  const int n = diff.lines_size();
  const int leading = Candidate(diff, 0, n, 1);
  if (leading >= 0 && IsLazyComment(diff.lines(leading).text())) return true;
  const int trailing = Candidate(diff, n - 1, -1, -1);
  return trailing >= 0 && IsLazyComment(diff.lines(trailing).text());
}

bool DeletedLinesHeuristic::ShouldFail(const brm::diff_action_pb::DiffBlock& block) const {
  int inserted = 0, deleted = 0, unchanged = 0;
  for (const auto& line : block.unified_diff().lines()) {
    switch (line.type()) {
      case UNIFIED_DIFF_LINE_TYPE_INSERT: ++inserted; break;
      case UNIFIED_DIFF_LINE_TYPE_DELETE: ++deleted; break;
      case UNIFIED_DIFF_LINE_TYPE_UNCHANGED: ++unchanged; break;
      default: break;
    }
  }
  // Deleting a whole block on purpose is a legitimate edit.
  if (inserted == 0 && unchanged == 0 && deleted > 0) return false;
  const int total = inserted + deleted + unchanged;
  return total > 0 && static_cast<double>(deleted) / total > kMaxDeletedRatio;
}

}  // namespace hov::noctra::utils
