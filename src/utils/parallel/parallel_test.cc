#include "utils/parallel/parallel.h"

#include <numeric>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace hov::utils {
namespace {

TEST(ParallelMapTest, KeepsItemOrderForAnySize) {
  const int procs = UsableProcessors();
  for (int n : {0, 1, procs - 1, procs, procs + 1, 3 * procs + 2, 1000}) {
    if (n < 0) continue;
    std::vector<int> items(n);
    std::iota(items.begin(), items.end(), 0);
    std::vector<std::string> out =
        ParallelMap(items, [](const int& v) { return std::to_string(v * v); });
    ASSERT_EQ(out.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) EXPECT_EQ(out[i], std::to_string(i * i)) << "n=" << n;
  }
}

}  // namespace
}  // namespace hov::utils
