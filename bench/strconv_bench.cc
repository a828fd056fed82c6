// Number, duration and text-helper parsing: typical flag and header values, and one long hostile
// input per parser to show the cost stays linear in its size.
#include <benchmark/benchmark.h>

#include <string>

#include "base/strconv/strconv.h"
#include "base/strings/strings.h"

namespace {

void BM_ParseIntDecimal(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(hov::strconv::ParseInt("-9223372036854775808", 10, 64));
  }
}
BENCHMARK(BM_ParseIntDecimal);

void BM_ParseIntBase0Underscores(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(hov::strconv::ParseInt("0x_7fff_ffff_ffff", 0, 64));
  }
}
BENCHMARK(BM_ParseIntBase0Underscores);

void BM_ParseIntSyntaxError(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(hov::strconv::ParseInt("12x", 10, 64));
}
BENCHMARK(BM_ParseIntSyntaxError);

void BM_ParseFloat(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(hov::strconv::ParseFloat("1.7976931348623157e308", 64));
  }
}
BENCHMARK(BM_ParseFloat);

void BM_ParseFloatLongMantissa(benchmark::State& state) {
  const std::string text = "0." + std::string(static_cast<size_t>(state.range(0)), '9');
  for (auto _ : state) benchmark::DoNotOptimize(hov::strconv::ParseFloat(text, 64));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseFloatLongMantissa)->Arg(1 << 10)->Arg(1 << 20);

void BM_ParseDuration(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(hov::strconv::ParseDuration("1h2m3.5s"));
}
BENCHMARK(BM_ParseDuration);

void BM_ParseDurationLongFraction(benchmark::State& state) {
  const std::string text = "1." + std::string(static_cast<size_t>(state.range(0)), '5') + "s";
  for (auto _ : state) benchmark::DoNotOptimize(hov::strconv::ParseDuration(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseDurationLongFraction)->Arg(1 << 10)->Arg(1 << 20);

void BM_TrimSpace(benchmark::State& state) {
  const std::string text = " \t\u00a0 some value \u3000\n";
  for (auto _ : state) benchmark::DoNotOptimize(hov::strings::TrimSpace(text));
}
BENCHMARK(BM_TrimSpace);

void BM_Fields(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "word\t ";
  for (auto _ : state) benchmark::DoNotOptimize(hov::strings::Fields(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Fields);

}  // namespace

BENCHMARK_MAIN();
