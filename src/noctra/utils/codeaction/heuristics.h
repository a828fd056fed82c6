// Checks that recognise edits a model wrote lazily: a large block of code replaced by a
// placeholder comment holding only dots, or most of a file deleted. The fast-apply path asks
// LazyCommentHeuristic first and then DeletedLinesHeuristic; the first that fails decides.
#pragma once

#include <string_view>

#include "diff_action_pb/diff_action.pb.h"
#include "noctra_pb/noctra.pb.h"

namespace hov::noctra::utils {

class CodeActionApplyFilterHeuristic {
 public:
  virtual ~CodeActionApplyFilterHeuristic() = default;
  virtual brm::noctra_pb::CodeHeuristicFailure HeuristicFailureType() const = 0;
  virtual std::string_view HeuristicName() const = 0;
  // Expects a block that has a unified diff.
  virtual bool ShouldFail(const brm::diff_action_pb::DiffBlock& block) const = 0;
};

class LazyCommentHeuristic final : public CodeActionApplyFilterHeuristic {
 public:
  brm::noctra_pb::CodeHeuristicFailure HeuristicFailureType() const override {
    return brm::noctra_pb::CODE_HEURISTIC_FAILURE_LAZY_COMMENT;
  }
  std::string_view HeuristicName() const override { return "Lazy comment heuristic"; }
  bool ShouldFail(const brm::diff_action_pb::DiffBlock& block) const override;

  // Whether one line is a placeholder comment ("// ...", "<!-- ... -->", "{{ ... }}").
  static bool isLazyComment(std::string_view text);
};

class DeletedLinesHeuristic final : public CodeActionApplyFilterHeuristic {
 public:
  brm::noctra_pb::CodeHeuristicFailure HeuristicFailureType() const override {
    return brm::noctra_pb::CODE_HEURISTIC_FAILURE_DELETED_LINES;
  }
  std::string_view HeuristicName() const override { return "Ratio of deleted lines heuristic"; }
  bool ShouldFail(const brm::diff_action_pb::DiffBlock& block) const override;
};

}  // namespace hov::noctra::utils
