// Character diffs of two ~2000-line texts that differ in a few places, as a prediction of a
// large file is diffed; with and without the semantic cleanup.
#include <random>
#include <string>
#include <utility>

#include "base/text/dmp/dmp.h"
#include "benchmark/benchmark.h"

namespace {

std::pair<std::string, std::string> Texts() {
  std::mt19937 rng(1);
  std::string a, b;
  for (int i = 0; i < 2000; ++i) {
    std::string line = "    result_" + std::to_string(rng() % 1000) + " = process(item_" +
                       std::to_string(i) + ", options.level" + std::to_string(rng() % 7) + ");\n";
    a += line;
    if (i % 400 == 17) line.insert(line.size() - 3, ", extra");
    if (i % 500 == 3) continue;
    b += line;
    if (i % 700 == 5) b += "    log(\"inserted\");\n";
  }
  return {a, b};
}

void BM_DiffMain(benchmark::State& state) {
  const auto [a, b] = Texts();
  for (auto _ : state) benchmark::DoNotOptimize(hov::dmp::DiffMain(a, b));
}
BENCHMARK(BM_DiffMain)->Unit(benchmark::kMillisecond);

void BM_DiffMainSemantic(benchmark::State& state) {
  const auto [a, b] = Texts();
  for (auto _ : state) {
    hov::dmp::Diffs d = hov::dmp::DiffMain(a, b);
    hov::dmp::DiffCleanupSemantic(d);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_DiffMainSemantic)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
