// Validating tool arguments against their schema: an ordinary call, and the hostile inputs the
// validator bounds. Thousands of equal unique items are found by hash (one error); definitions
// that each name the next one twice stop at the step budget instead of doubling per level.
#include <string>

#include <nlohmann/json.hpp>

#include "base/json/parse.h"
#include "benchmark/benchmark.h"
#include "noctra/utils/jsonschema/validator.h"

namespace {

using Json = nlohmann::ordered_json;
using hov::jsonschema::Compile;

std::shared_ptr<const hov::jsonschema::CompiledSchema> MustCompile(Json schema) {
  return *Compile(std::move(schema), "schema://schema.json");
}

void BM_ToolArgs(benchmark::State& s) {
  auto schema = MustCompile(*hov::json::Parse(R"({"type":"object","required":["TargetFile"],
    "properties":{"TargetFile":{"type":"string"},"Edits":{"type":"array","items":{"type":"object",
    "properties":{"old":{"type":"string"},"new":{"type":"string"},"line":{"type":"integer",
    "minimum":0}},"additionalProperties":false}},"Complexity":{"type":"integer","maximum":10}}})"));
  Json args = {{"TargetFile", "/src/a.cc"}, {"Complexity", 3}, {"Edits", Json::array()}};
  for (int i = 0; i < 20; ++i) {
    args["Edits"].push_back({{"old", "return x;"}, {"new", "return y;"}, {"line", 100 + i}});
  }
  for (auto _ : s) benchmark::DoNotOptimize(schema->Validate(args));
}

// 6,000 equal items: about 12 KB of arguments.
void BM_UniqueItems_AllEqual(benchmark::State& s) {
  auto schema = MustCompile(Json{{"uniqueItems", true}});
  Json items = Json::array();
  for (int64_t i = 0; i < s.range(0); ++i) items.push_back(Json::object());
  for (auto _ : s) benchmark::DoNotOptimize(schema->Validate(items));
}

void BM_UniqueItems_AllDistinct(benchmark::State& s) {
  auto schema = MustCompile(Json{{"uniqueItems", true}});
  Json items = Json::array();
  for (int64_t i = 0; i < s.range(0); ++i) items.push_back(Json{{"n", i}});
  for (auto _ : s) benchmark::DoNotOptimize(schema->Validate(items));
}

void BM_RefFanOut(benchmark::State& s) {
  Json defs = Json::object();
  const int levels = static_cast<int>(s.range(0));
  for (int i = 0; i < levels; ++i) {
    std::string next = "#/$defs/d" + std::to_string(i + 1);
    defs["d" + std::to_string(i)] = Json{{"allOf", {{{"$ref", next}}, {{"$ref", next}}}}};
  }
  defs["d" + std::to_string(levels)] = Json{{"type", "integer"}};
  auto schema = MustCompile(Json{{"$defs", defs}, {"$ref", "#/$defs/d0"}});
  for (auto _ : s) benchmark::DoNotOptimize(schema->Validate(Json(1)));
}

BENCHMARK(BM_ToolArgs);
BENCHMARK(BM_UniqueItems_AllEqual)->Arg(6000);
BENCHMARK(BM_UniqueItems_AllDistinct)->Arg(6000);
BENCHMARK(BM_RefFanOut)->Arg(10)->Arg(20)->Arg(30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
