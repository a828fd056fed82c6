#include "pellix_coder/framework/task/task_id.h"

#include <string>

#include "gtest/gtest.h"

namespace hov::framework::task {
namespace {

TEST(ParseTaskIDTest, SplitsAtTheLastSlash) {
  struct Case {
    std::string id;
    std::string conversation;
    int step;
    std::string err;  // empty = success
  };
  const Case cases[] = {
      {"abc/task-7", "abc", 7, ""},
      {"a/b/task-7", "a/b", 7, ""},
      {"/task-0", "", 0, ""},
      {"task-7", "", 0, "invalid task ID format: \"task-7\""},
      // The conversation is still returned beside a bad local part.
      {"abc/task-x", "abc", 0,
       "invalid step index in local task ID \"task-x\": strconv.Atoi: parsing \"x\": invalid "
       "syntax"},
      {"abc/job-1", "abc", 0, "invalid local task ID format: \"job-1\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ParsedTaskID got = ParseTaskID(c.id);
    EXPECT_EQ(got.conversation_id, c.conversation);
    EXPECT_EQ(got.err ? got.err.Message() : "", c.err);
    if (!got.err) EXPECT_EQ(got.step_index, c.step);
  }
}

TEST(ParseLocalTaskIDTest, PrefixAndNumber) {
  struct Case {
    std::string id;
    int step;
    std::string err;
  };
  const Case cases[] = {
      {"task-7", 7, ""},
      {"task--2", -2, ""},
      {"task-+3", 3, ""},
      {"task-2147483647", 2147483647, ""},
      {"task", 0, "invalid local task ID format: \"task\""},
      {"Task-1", 0, "invalid local task ID format: \"Task-1\""},
      {"task-", 0,
       "invalid step index in local task ID \"task-\": strconv.Atoi: parsing \"\": invalid "
       "syntax"},
      {"task--", 0,
       "invalid step index in local task ID \"task--\": strconv.Atoi: parsing \"-\": invalid "
       "syntax"},
      {"task-1x", 0,
       "invalid step index in local task ID \"task-1x\": strconv.Atoi: parsing \"1x\": invalid "
       "syntax"},
      {"task-99999999999999999999", 0,
       "invalid step index in local task ID \"task-99999999999999999999\": strconv.Atoi: "
       "parsing \"99999999999999999999\": value out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Result<int> got = ParseLocalTaskID(c.id);
    if (c.err.empty()) {
      ASSERT_TRUE(got.ok()) << got.error().Message();
      EXPECT_EQ(*got, c.step);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().Message(), c.err);
    }
  }
}

TEST(ParseLocalTaskIDTest, KeepsTheNumberErrorInTheChain) {
  Result<int> got = ParseLocalTaskID("task-x");
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(Is(got.error(), ErrSyntax));
  EXPECT_NE(As<NumError>(got.error()), nullptr);
}

TEST(TaskIDTest, RoundTrips) {
  ParsedTaskID got = ParseTaskID(TaskID("conv/x", 12));
  EXPECT_FALSE(got.err);
  EXPECT_EQ(got.conversation_id, "conv/x");
  EXPECT_EQ(got.step_index, 12);
}

}  // namespace
}  // namespace hov::framework::task
