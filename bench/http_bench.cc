// The HTTP client's streaming body over loopback: a response of the given size read in 4 KiB
// pieces, one request per iteration (connection set-up included).
#include <benchmark/benchmark.h>

#include <string>

#include "testing/httpserver/http_server.h"
#include "utils/http/client.h"

namespace {

using hov::utils::http::Client;
using hov::utils::http::Response;

void BM_StreamBody(benchmark::State& state) {
  const std::string body(static_cast<size_t>(state.range(0)), 'b');
  hov::httpserver::HandlerServer server(
      [&](hov::httpserver::Exchange& ex) { ex.Reply(200, body); });
  const Client client({.max_body_bytes = -1});
  const std::string url = server.URL("/body");
  char piece[4096];
  for (auto _ : state) {
    hov::Result<Response> resp = client.Do(hov::Context::Background(), {.url = url});
    if (!resp.ok()) {
      state.SkipWithError(resp.error().Message().c_str());
      break;
    }
    size_t total = 0;
    for (;;) {
      hov::Result<size_t> n = resp->Body().Read(piece);
      if (!n.ok()) break;
      total += *n;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_StreamBody)->Arg(1 << 10)->Arg(1 << 20)->Arg(16 << 20)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
