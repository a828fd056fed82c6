// Longest common subsequences of two ~10,000-element sequences with Myers and Histogram: the
// code points of two generated texts (a few lines edited, dropped or inserted; characters repeat
// often, as in the fuzzy text search) and the lines of two such texts of ~10,000 lines (elements
// repeat rarely). Each with a fresh scratch block per call and with the previous result handed
// back as scratch.
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/text/lcs/lcs.h"
#include "benchmark/benchmark.h"

namespace {

// Two versions of a text of `lines` lines; by lines or else by code points.
hov::lcs::Preprocessed Inputs(size_t lines, bool by_line) {
  std::mt19937 rng(1);
  std::vector<std::string> la, lb;
  while (la.size() < lines) {
    std::string line = "  v" + std::to_string(rng() % 100) + " = f(x" +
                       std::to_string(rng() % 1000) + ", " + std::to_string(rng() % 7) + ");\n";
    la.push_back(line);
    const int edit = static_cast<int>(rng() % 20);
    if (edit == 0) continue;                             // dropped line
    if (edit == 1) line.insert(line.size() - 3, ", y");  // changed line
    lb.push_back(line);
    if (edit == 2) lb.push_back("  log(\"here\");\n");  // inserted line
  }
  if (by_line) return hov::lcs::Preprocess<std::string>(la, lb);
  std::vector<char32_t> ra, rb;
  for (const std::string& l : la) ra.insert(ra.end(), l.begin(), l.end());
  for (const std::string& l : lb) rb.insert(rb.end(), l.begin(), l.end());
  return hov::lcs::Preprocess<char32_t>(ra, rb);
}

void Run(benchmark::State& state, hov::lcs::Algorithm alg) {
  const bool by_line = state.range(0) != 0;
  const bool reuse = state.range(1) != 0;
  // About 10,000 code points take 500 lines.
  const hov::lcs::Preprocessed p = Inputs(by_line ? 10000 : 500, by_line);
  std::vector<int64_t> scratch;
  for (auto _ : state) {
    auto r = hov::lcs::Compute(hov::Context::Background(), p.a, p.b, p.max_a, p.max_b, alg,
                               reuse ? std::move(scratch) : std::vector<int64_t>{});
    if (!r.ok()) state.SkipWithError("compute failed");
    state.counters["blocks"] = static_cast<double>(r->size() / 3);
    benchmark::DoNotOptimize(r->data());
    if (reuse) scratch = std::move(*r);
  }
}

void BM_Myers(benchmark::State& state) { Run(state, hov::lcs::Algorithm::kMyers); }
BENCHMARK(BM_Myers)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"lines", "reuse"})
    ->Unit(benchmark::kMicrosecond);

void BM_Histogram(benchmark::State& state) { Run(state, hov::lcs::Algorithm::kHistogram); }
BENCHMARK(BM_Histogram)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"lines", "reuse"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
