#include "noctra/utils/codeaction/diff.h"

#include "gtest/gtest.h"
#include "language_server_pb/language_server.pb.h"
#include "noctra/utils/helpers/values.h"
#include "testing/noctra/steps.h"

namespace hov::noctra::utils {
namespace {

using testutil::TrajectoryFromText;

TEST(GetCodeActionDiffTest, AnswersAndFailures) {
  auto t = TrajectoryFromText(R"pb(
    steps {
      type: NOCTRA_STEP_TYPE_CODE_ACTION
      code_action {
        action_result {
          edit {
            diff {
              start_line: 2
              end_line: 3
              unified_diff { lines { text: "b" type: UNIFIED_DIFF_LINE_TYPE_INSERT } }
            }
          }
        }
      }
    }
    steps { type: NOCTRA_STEP_TYPE_RUN_COMMAND run_command {} }
    steps {
      type: NOCTRA_STEP_TYPE_CODE_ACTION
      code_action { action_result { edit { diff { start_line: 1 } } } }
    }
    steps { type: NOCTRA_STEP_TYPE_CODE_ACTION code_action {} }
    steps {
      type: NOCTRA_STEP_TYPE_GENERIC
      generic {
        result {
          data {
            key: "__original_noctra_step"
            value {
              [type.googleapis.com/pellix_coder.Step] {
                type: NOCTRA_STEP_TYPE_CODE_ACTION
                code_action {
                  action_result {
                    edit {
                      diff {
                        start_line: 7
                        unified_diff { lines { text: "z" type: UNIFIED_DIFF_LINE_TYPE_INSERT } }
                      }
                    }
                  }
                }
              }
            }
          }
        }
      }
    }
  )pb");
  Context ctx = Context::Background();

  auto ok = GetCodeActionDiff(ctx, *t, 0);
  ASSERT_TRUE(ok.ok()) << ok.error().Message();
  EXPECT_EQ(ok->diff().start_line(), 2);
  EXPECT_EQ(ok->diff().unified_diff().lines(0).text(), "b");

  // A generic step that packs its code action the older way is read rehydrated.
  auto packed = GetCodeActionDiff(ctx, *t, 4);
  ASSERT_TRUE(packed.ok()) << packed.error().Message();
  EXPECT_EQ(packed->diff().start_line(), 7);
  EXPECT_EQ(packed->diff().unified_diff().lines(0).text(), "z");

  struct Case {
    int index;
    Error want;
    const char* text;
  } cases[] = {
      {-1, ErrStepIndexOutOfBounds, "step index -1 is out of bounds: step index is out of bounds"},
      {5, ErrStepIndexOutOfBounds, "step index 5 is out of bounds: step index is out of bounds"},
      {1, ErrNotCodeActionStep,
       "step index 1 is not a code action step: step is not a code action step"},
      {2, ErrCodeActionNoDiff, "step index 2 has no diff: code action step has no diff"},
      {3, ErrCodeActionNoDiff, "step index 3 has no diff: code action step has no diff"},
  };
  for (const auto& c : cases) {
    auto r = GetCodeActionDiff(ctx, *t, c.index);
    ASSERT_FALSE(r.ok()) << c.index;
    EXPECT_TRUE(Is(r.error(), c.want)) << r.error().Message();
    EXPECT_EQ(r.error().Message(), c.text);
  }
}

}  // namespace
}  // namespace hov::noctra::utils
