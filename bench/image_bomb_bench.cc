// Decoding hostile images: the time each refusal takes and the most resident memory one decode
// adds while it runs (sampled from /proc/self/statm by a second thread). A 3000x3000 JPEG cut
// to a twentieth of its data keeps its end marker: the decoder stops where the data ends and,
// the pixels coming from calloc, takes only the pages of the rows it wrote rather than the
// 36 MB of the image.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "benchmark/benchmark.h"
#include "media/image/image.h"
#include "testing/media/hostile_images.h"

namespace {

double ResidentMb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// The most the resident size grows above its starting point while one decode runs.
double PeakGrowthMb(const std::string& bytes) {
  const double before = ResidentMb();
  std::atomic<bool> done{false};
  double peak = before;
  std::thread sampler([&] {
    while (!done.load()) {
      peak = std::max(peak, ResidentMb());
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  auto img = hov::image::Decode(bytes);
  done = true;
  sampler.join();
  return peak - before;
}

void Run(benchmark::State& state, const std::string& bytes) {
  state.counters["peak_growth_mb"] = PeakGrowthMb(bytes);
  for (auto _ : state) {
    auto img = hov::image::Decode(bytes);
    benchmark::DoNotOptimize(img);
  }
}

void BM_CutJPEG(benchmark::State& state) {
  static const std::string* cut = [] {
    std::string full = *hov::image::EncodeJPEG(hov::testutil::Gradient(3000, 3000, 40), 90);
    return new std::string(full.substr(0, full.size() / 20) + "\xff\xd9");
  }();
  Run(state, *cut);
}
BENCHMARK(BM_CutJPEG)->Unit(benchmark::kMillisecond);

void BM_ProgressiveCMYKBomb(benchmark::State& state) {
  Run(state, hov::testutil::ProgressiveCMYKJPEG(10000, 10000));
}
BENCHMARK(BM_ProgressiveCMYKBomb)->Unit(benchmark::kMicrosecond);

void BM_PNGHeaderOnly(benchmark::State& state) {
  Run(state, hov::testutil::PNGHeaderOnly(10000, 10000));
}
BENCHMARK(BM_PNGHeaderOnly)->Unit(benchmark::kMicrosecond);

void BM_TIFFHeaderOnly(benchmark::State& state) {
  Run(state, hov::testutil::TIFFHeaderOnly(10000, 10000));
}
BENCHMARK(BM_TIFFHeaderOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
