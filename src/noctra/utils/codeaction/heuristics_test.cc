#include "noctra/utils/codeaction/heuristics.h"

#include <string>

#include "diff_action_pb/diff_action.pb.h"
#include "gtest/gtest.h"
#include "noctra_pb/noctra.pb.h"

namespace hov::noctra::utils {
namespace {

using brm::diff_action_pb::DiffBlock;
using brm::diff_action_pb::UnifiedDiffLineType;
using brm::diff_action_pb::UNIFIED_DIFF_LINE_TYPE_DELETE;
using brm::diff_action_pb::UNIFIED_DIFF_LINE_TYPE_INSERT;
using brm::diff_action_pb::UNIFIED_DIFF_LINE_TYPE_UNCHANGED;

void Add(DiffBlock& b, UnifiedDiffLineType type, int n, const std::string& text = "x") {
  for (int i = 0; i < n; ++i) {
    auto* line = b.mutable_unified_diff()->add_lines();
    line->set_type(type);
    line->set_text(text);
  }
}

TEST(LazyCommentTest, IsLazyComment) {
  struct Case {
    std::string text;
    bool want;
  } cases[] = {
      {"    // ...", true},
      {"<!-- ... -->", true},
      {"-- ..", true},
      {"; ...", true},
      {"# ...", true},
      {"/ .", true},
      {"! ...\t", true},
      {"  return {{ ... }} + 1", true},
      {"// ... rest of the code", false},
      {"// rest of the code", false},
      {"...", false},
      {"{{ .. }}", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LazyCommentHeuristic::IsLazyComment(c.text), c.want) << c.text;
  }
}

TEST(LazyCommentTest, LeadingCandidateNeedsTwoHundredDeletedLinesBeforeIt) {
  LazyCommentHeuristic h;
  DiffBlock fails;
  Add(fails, UNIFIED_DIFF_LINE_TYPE_DELETE, 250);
  Add(fails, UNIFIED_DIFF_LINE_TYPE_DELETE, 3, "");  // empty lines are passed over
  Add(fails, UNIFIED_DIFF_LINE_TYPE_INSERT, 1, "    // ...");
  EXPECT_TRUE(h.ShouldFail(fails));

  DiffBlock too_few;
  Add(too_few, UNIFIED_DIFF_LINE_TYPE_DELETE, 199);
  Add(too_few, UNIFIED_DIFF_LINE_TYPE_INSERT, 1, "    // ...");
  EXPECT_FALSE(h.ShouldFail(too_few));
}

TEST(LazyCommentTest, TrailingCandidate) {
  LazyCommentHeuristic h;
  // An unchanged line before the insertion removes the leading candidate.
  DiffBlock no_leading;
  Add(no_leading, UNIFIED_DIFF_LINE_TYPE_DELETE, 300);
  Add(no_leading, UNIFIED_DIFF_LINE_TYPE_UNCHANGED, 1);
  Add(no_leading, UNIFIED_DIFF_LINE_TYPE_INSERT, 1, "# ...");
  EXPECT_FALSE(h.ShouldFail(no_leading));

  DiffBlock trailing;
  Add(trailing, UNIFIED_DIFF_LINE_TYPE_UNCHANGED, 1);
  Add(trailing, UNIFIED_DIFF_LINE_TYPE_INSERT, 1, "real code");
  Add(trailing, UNIFIED_DIFF_LINE_TYPE_INSERT, 1, "# ...");
  Add(trailing, UNIFIED_DIFF_LINE_TYPE_DELETE, 200);
  EXPECT_TRUE(h.ShouldFail(trailing));

  // The candidate is the first/last insertion only: a placeholder in the middle is not looked at.
  DiffBlock middle;
  Add(middle, UNIFIED_DIFF_LINE_TYPE_DELETE, 250);
  Add(middle, UNIFIED_DIFF_LINE_TYPE_INSERT, 1, "real code");
  Add(middle, UNIFIED_DIFF_LINE_TYPE_INSERT, 1, "# ...");
  Add(middle, UNIFIED_DIFF_LINE_TYPE_INSERT, 1, "more code");
  Add(middle, UNIFIED_DIFF_LINE_TYPE_DELETE, 250);
  EXPECT_FALSE(h.ShouldFail(middle));
}

TEST(DeletedLinesTest, Ratio) {
  struct Case {
    int deleted, unchanged, inserted;
    bool want;
  } cases[] = {
      {9, 1, 0, true},    // 0.9
      {8, 0, 2, false},   // exactly 0.8 does not exceed the limit
      {10, 0, 0, false},  // a pure deletion is deliberate
      {0, 0, 0, false},
      {1, 5, 5, false},
  };
  DeletedLinesHeuristic h;
  for (const auto& c : cases) {
    DiffBlock b;
    Add(b, UNIFIED_DIFF_LINE_TYPE_DELETE, c.deleted);
    Add(b, UNIFIED_DIFF_LINE_TYPE_UNCHANGED, c.unchanged, "");  // empty lines count here
    Add(b, UNIFIED_DIFF_LINE_TYPE_INSERT, c.inserted);
    EXPECT_EQ(h.ShouldFail(b), c.want) << c.deleted << "/" << c.unchanged << "/" << c.inserted;
  }
}

TEST(HeuristicsTest, NamesAndFailureTypes) {
  LazyCommentHeuristic lazy;
  DeletedLinesHeuristic deleted;
  EXPECT_EQ(lazy.HeuristicName(), "Lazy comment heuristic");
  EXPECT_EQ(lazy.HeuristicFailureType(), brm::noctra_pb::CODE_HEURISTIC_FAILURE_LAZY_COMMENT);
  EXPECT_EQ(deleted.HeuristicName(), "Ratio of deleted lines heuristic");
  EXPECT_EQ(deleted.HeuristicFailureType(), brm::noctra_pb::CODE_HEURISTIC_FAILURE_DELETED_LINES);
}

}  // namespace
}  // namespace hov::noctra::utils
