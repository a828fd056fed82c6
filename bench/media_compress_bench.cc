// Media compression hot paths: the whole CompressMedia of a camera-sized JPEG, and its parts.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "media/compress/compress.h"
#include "media/image/image.h"
#include "testing/media/test_images.h"
#include "trevoxa_common_pb/trevoxa_common.pb.h"

namespace {

using hov::image::Image;

const Image& Photo() {
  static const Image img = hov::testutil::Gradient(4000, 3000, 12);
  return img;
}

void BM_CompressMedia4000x3000JPEG(benchmark::State& state) {
  auto media = std::make_shared<hov::media::Media>();
  media->set_mime_type("image/jpeg");
  media->set_inline_data(*hov::image::EncodeJPEG(Photo(), 90));
  hov::media::CompressConfig config;
  for (auto _ : state) {
    benchmark::DoNotOptimize(hov::media::CompressMedia(media, config));
  }
}
BENCHMARK(BM_CompressMedia4000x3000JPEG)->Unit(benchmark::kMillisecond);

void BM_DecodeJPEG4000x3000(benchmark::State& state) {
  std::string jpeg = *hov::image::EncodeJPEG(Photo(), 90);
  for (auto _ : state) benchmark::DoNotOptimize(hov::image::Decode(jpeg));
}
BENCHMARK(BM_DecodeJPEG4000x3000)->Unit(benchmark::kMillisecond);

void BM_ResizeLanczos3To2000(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(hov::image::ResizeLanczos3(Photo(), 2000, 1500));
}
BENCHMARK(BM_ResizeLanczos3To2000)->Unit(benchmark::kMillisecond);

void BM_EncodePNG2000x1500(benchmark::State& state) {
  Image img = hov::image::ResizeLanczos3(Photo(), 2000, 1500);
  for (auto _ : state) benchmark::DoNotOptimize(hov::image::EncodePNG(img));
}
BENCHMARK(BM_EncodePNG2000x1500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
