// Cost of formatting a typical log message and of building a wrapped error.
#include <benchmark/benchmark.h>

#include <string>

#include "absl/time/time.h"
#include "base/errors/errors.h"
#include "base/strfmt/strfmt.h"

namespace {

void BM_SprintfLogLine(benchmark::State& state) {
  std::string path = "/home/user/project/src/main.cc";
  int64_t bytes = 48213;
  for (auto _ : state) {
    std::string s = hov::Sprintf("wrote %s: %d bytes in %v, status %q", path, bytes,
                                 absl::Milliseconds(1500), "ok");
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_SprintfLogLine);

void BM_SprintfFloat(benchmark::State& state) {
  double v = 3.14159265358979;
  for (auto _ : state) {
    std::string s = hov::Sprintf("%v %.2f", v, v);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_SprintfFloat);

void BM_ErrorfWrap(benchmark::State& state) {
  for (auto _ : state) {
    hov::Error e = hov::Errorf("read %s: %w", "config.json", hov::ErrEOF);
    benchmark::DoNotOptimize(e);
    benchmark::DoNotOptimize(hov::Is(e, hov::ErrEOF));
  }
}
BENCHMARK(BM_ErrorfWrap);

}  // namespace

BENCHMARK_MAIN();
