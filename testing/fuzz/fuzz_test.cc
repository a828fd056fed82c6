#include "testing/fuzz/fuzz.h"

#include <string>

#include "absl/time/clock.h"
#include "gtest/gtest.h"

namespace hov::testutil::fuzz {
namespace {

TEST(FuzzTest, MutationsStayWithinTheLimitAndReachDeepRepeats) {
  Options options;
  options.max_len = 4096;
  options.dictionary = {"$("};
  std::mt19937_64 rng(7);
  size_t longest_run = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string m = Mutate("echo $(a)", rng, {"x"}, options);
    ASSERT_LE(m.size(), options.max_len);
    size_t run = 0;
    for (size_t at = m.find("$("); at != std::string::npos && at == run * 2; at = m.find("$(", at + 2)) ++run;
    longest_run = std::max(longest_run, run);
  }
  EXPECT_GT(longest_run, 100u);  // repeated tokens build deep nesting
}

TEST(FuzzTest, RunsSeedsFirstThenMutantsUntilTheBudget) {
  Options options;
  options.budget = absl::Milliseconds(50);
  std::vector<std::string> seen;
  int64_t runs = fuzz::Run({"a", "b"}, [&](std::string_view in) {
    if (seen.size() < 2) seen.emplace_back(in);
  }, options);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
  EXPECT_GT(runs, 2);
}

TEST(FuzzDeathTest, AnInputPastThePerInputLimitAbortsAndIsSaved) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Options options;
  options.per_input_limit = absl::Milliseconds(200);
  EXPECT_DEATH(fuzz::Run({"slow"}, [](std::string_view) { absl::SleepFor(absl::Seconds(5)); }, options),
               "ran longer than.*\n.*input is saved in");
}

}  // namespace
}  // namespace hov::testutil::fuzz
