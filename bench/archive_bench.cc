// The safe zip view on a directory of 65,535 entries: opening it (libzip's directory, the
// limits, filtering and the name index) and looking every entry up by name, which was a
// linear scan per lookup before the index. Also the stream editor's step budget on hostile
// scripts: a search that runs to the end of one long line on every match, a loop over an
// expression that defeats RE2's cache, and a loop that reads nothing; each is stopped by it.
#include <random>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "noctra/utils/sed/engine.h"
#include "security/safearchive/safearchive.h"
#include "testing/archive/zip_builder.h"

namespace {

const std::string& ManyEntries() {
  static const std::string* zip = [] {
    std::vector<hov::testutil::ZipEntry> entries;
    for (int i = 0; i < 65535; ++i) entries.push_back({.name = "dir/f" + std::to_string(i)});
    return new std::string(hov::testutil::BuildZip(entries));
  }();
  return *zip;
}

void BM_OpenManyEntries(benchmark::State& state) {
  const std::string& zip = ManyEntries();
  for (auto _ : state) {
    auto r = hov::safearchive::NewReader(hov::zip::BytesReaderAt(zip),
                                         static_cast<int64_t>(zip.size()));
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_OpenManyEntries)->Unit(benchmark::kMillisecond);

void BM_LookUpEveryEntry(benchmark::State& state) {
  const std::string& zip = ManyEntries();
  auto r = hov::safearchive::NewReader(hov::zip::BytesReaderAt(zip),
                                       static_cast<int64_t>(zip.size()));
  for (auto _ : state) {
    for (int i = 0; i < 65535; ++i) {
      auto f = (*r)->Open("dir/f" + std::to_string(i));
      benchmark::DoNotOptimize(f);
    }
  }
}
BENCHMARK(BM_LookUpEveryEntry)->Unit(benchmark::kMillisecond);

// Until the step budget stops it (the run fails; the time is what the budget allows).
void BM_SedQuadraticSearch(benchmark::State& state) {
  const std::string line = std::string(static_cast<size_t>(state.range(0)), 'a') + "\n";
  for (auto _ : state) {
    auto out = hov::sed::RunExpressionsWithOptions(std::vector<std::string>{"s/a(.*b)?/X/g"},
                                                   line, hov::sed::Options{});
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_SedQuadraticSearch)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// A loop over an expression whose matching states overflow RE2's cache, each search taking
// milliseconds: stopped by the time its searches took.
void BM_SedHeavyExpressionLoop(benchmark::State& state) {
  std::string line(16'384, 'a');
  std::mt19937 rng(1);
  for (char& c : line) c = "ac"[rng() % 2];
  line += "\n";
  for (auto _ : state) {
    auto out = hov::sed::RunExpressionsWithOptions(
        std::vector<std::string>{":a;/[ac]*a[ac]{20}b/!ba"}, line, hov::sed::Options{});
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_SedHeavyExpressionLoop)->Unit(benchmark::kMillisecond);

// What real edits cost under the budget: 100,000 replacements on one line of a megabyte.
void BM_SedManyMatchesOnOneLine(benchmark::State& state) {
  std::string line(1 << 20, 'a');
  for (size_t i = 0; i < line.size(); i += 10) line[i] = 'x';
  line += "\n";
  for (auto _ : state) {
    auto out = hov::sed::RunExpressionsWithOptions(std::vector<std::string>{"s/x[0-9]*/y/g"},
                                                   line, hov::sed::Options{});
    if (!out.ok()) state.SkipWithError("refused");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_SedManyMatchesOnOneLine)->Unit(benchmark::kMillisecond);

void BM_SedRunawayLoop(benchmark::State& state) {
  for (auto _ : state) {
    auto out = hov::sed::RunExpressionsWithOptions(std::vector<std::string>{":a;ba"}, "x\n",
                                                   hov::sed::Options{});
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_SedRunawayLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
