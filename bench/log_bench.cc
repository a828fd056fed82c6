// Cost of the logger's hot paths: a formatted INFO record into a sink that discards it, and a
// disabled V(2) check with and without per-file rules.
#include <benchmark/benchmark.h>

#include <string>

#include "base/log/log.h"
#include "base/logsink/logsink.h"

namespace {

class Discard : public hov::logsink::Text {
 public:
  std::pair<int, hov::Error> Emit(const hov::logsink::Meta&, std::string_view line) override {
    benchmark::DoNotOptimize(line.data());
    return {static_cast<int>(line.size()), hov::Error()};
  }
  bool Enabled(const hov::logsink::Meta&) override { return true; }
};

void BM_InfofToDiscardingSink(benchmark::State& state) {
  auto saved = hov::logsink::ReplaceTextSinks({std::make_shared<Discard>()});
  const std::string name = "workspace";
  int i = 0;
  for (auto _ : state) {
    hov::log::Infof("indexed %s: %d files in %v", name, ++i, absl::Milliseconds(12));
  }
  hov::logsink::ReplaceTextSinks(*saved);
}
BENCHMARK(BM_InfofToDiscardingSink)->ThreadRange(1, 4);

void BM_DisabledV2(benchmark::State& state) {
  for (auto _ : state) {
    bool on = static_cast<bool>(hov::log::V(2));
    benchmark::DoNotOptimize(on);
  }
}
BENCHMARK(BM_DisabledV2);

void BM_DisabledV2WithVModule(benchmark::State& state) {
  (void)hov::log::SetVModule("some_other_file=3");
  for (auto _ : state) {
    bool on = static_cast<bool>(hov::log::V(2));
    benchmark::DoNotOptimize(on);
  }
  (void)hov::log::SetVModule("");
}
BENCHMARK(BM_DisabledV2WithVModule);

}  // namespace

BENCHMARK_MAIN();
