// Checks that recognise edits a model wrote lazily: a large block of code replaced by a
// placeholder comment holding only dots, or most of a file deleted. The fast-apply path asks
// LazyCommentHeuristic first and then DeletedLinesHeuristic; the first that fails decides.
#pragma once

#include <string_view>

// The schema types are only named here (the engine schema's header is among the largest of the
// tree); the bodies that need them live in the .cc file.
namespace brm::diff_action_pb {
class DiffBlock;
}  // namespace brm::diff_action_pb
namespace brm::noctra_pb {
enum CodeHeuristicFailure : int;
}  // namespace brm::noctra_pb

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
  brm::noctra_pb::CodeHeuristicFailure HeuristicFailureType() const override;
  std::string_view HeuristicName() const override { return "Lazy comment heuristic"; }
  bool ShouldFail(const brm::diff_action_pb::DiffBlock& block) const override;

  // Whether one line is a placeholder comment ("// ...", "<!-- ... -->", "{{ ... }}").
  static bool IsLazyComment(std::string_view text);
};

class DeletedLinesHeuristic final : public CodeActionApplyFilterHeuristic {
 public:
  brm::noctra_pb::CodeHeuristicFailure HeuristicFailureType() const override;
  std::string_view HeuristicName() const override { return "Ratio of deleted lines heuristic"; }
  bool ShouldFail(const brm::diff_action_pb::DiffBlock& block) const override;
};

}  // namespace hov::noctra::utils
