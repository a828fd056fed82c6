// The Bash parser on input that used to cost more than linear time: lines where "$((" or "(("
// turns out not to be arithmetic (each failed attempt placed its error by counting lines from
// the start of the input), such attempts nested in one another (each level read its inside once
// per attempt), and long and-or lists (freed and walked one level of recursion per link).
// Complexity is fitted over the sizes; the time per byte or per level should stay flat.
#include <string>
#include <string_view>

#include "benchmark/benchmark.h"
#include "shell/syntax/syntax.h"

namespace {

namespace syntax = hov::shell::syntax;

std::string Repeat(std::string_view s, int64_t n) {
  std::string out;
  out.reserve(s.size() * static_cast<size_t>(n));
  for (int64_t i = 0; i < n; i++) out += s;
  return out;
}

void Parse(benchmark::State& state, const std::string& src) {
  for (auto _ : state) {
    auto r = syntax::Parse(src);
    if (!r.ok()) state.SkipWithError(r.error().Message().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()));
  state.SetComplexityN(state.range(0));
}

// state.range(0) KiB of lines whose "$((" and "((" are a command substitution and a subshell.
void BM_RetriedArithmeticLines(benchmark::State& state) {
  const std::string_view lines = "echo $((cd /tmp) && ls)\n((a) )\n";
  Parse(state, Repeat(lines, state.range(0) * 1024 / static_cast<int64_t>(lines.size())));
}
BENCHMARK(BM_RetriedArithmeticLines)
    ->RangeMultiplier(4)
    ->Range(16, 1024)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// state.range(0) levels of "$(( ... ) )", each read first as arithmetic.
void BM_NestedRetries(benchmark::State& state) {
  const int64_t n = state.range(0);
  Parse(state, "echo " + Repeat("$(( ", n) + "a" + Repeat(" ) )", n));
}
BENCHMARK(BM_NestedRetries)
    ->RangeMultiplier(2)
    ->Range(32, 256)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

// state.range(0) levels of "${x:-" in double quotes, read twice as Bash expands them.
void BM_NestedQuotedWords(benchmark::State& state) {
  const int64_t n = state.range(0);
  Parse(state, "echo \"" + Repeat("${x:-", n) + "a" + Repeat("}", n) + "\"");
}
BENCHMARK(BM_NestedQuotedWords)
    ->RangeMultiplier(2)
    ->Range(64, 512)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

// An and-or list of state.range(0) commands: parsed, walked and freed.
void BM_LongAndOrList(benchmark::State& state) {
  const std::string src = Repeat("a && ", state.range(0)) + "a";
  for (auto _ : state) {
    auto r = syntax::Parse(src);
    if (!r.ok()) state.SkipWithError(r.error().Message().c_str());
    size_t nodes = 0;
    syntax::Walk(*r.value(), [&](const syntax::Node&) { return ++nodes > 0; });
    benchmark::DoNotOptimize(nodes);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LongAndOrList)
    ->RangeMultiplier(4)
    ->Range(16 << 10, 256 << 10)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
