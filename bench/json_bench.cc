// Parsing JSON with json::Parse against the library's own parse: a document of the size and
// shape of a tool call's arguments (both value types), and objects with many members, where
// the library's ordered value looks for every new key among all earlier ones.
#include <string>

#include <nlohmann/json.hpp>

#include "base/json/parse.h"
#include "benchmark/benchmark.h"

namespace {

// ~4 KB: a few text fields, a list of edits, numbers and nesting.
std::string ToolArgs() {
  std::string edits;
  for (int i = 0; i < 20; ++i) {
    if (i > 0) edits += ",";
    edits += R"({"old":"  return x + )" + std::to_string(i) + R"(;\n","new":"  return y;\n",)" +
             R"("line":)" + std::to_string(100 + i) + R"(,"replace_all":false})";
  }
  return R"({"TargetFile":"/home/user/src/project/module/file.cc","Instruction":"Rename x)" +
         std::string(" to y in every return statement of the file") + R"(","Edits":[)" + edits +
         R"(],"Complexity":3,"Options":{"dry_run":false,"ratio":0.75}})";
}

std::string WideObject(int members) {
  std::string text = "{";
  for (int i = 0; i < members; ++i) {
    if (i > 0) text += ",";
    text += "\"key" + std::to_string(i) + "\":" + std::to_string(i);
  }
  return text + "}";
}

template <class J>
void BM_Parse(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto v = hov::json::Parse<J>(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

template <class J>
void BM_LibraryParse(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto v = J::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ToolArgs_Parse_Ordered(benchmark::State& s) { BM_Parse<hov::json::Value>(s, ToolArgs()); }
void BM_ToolArgs_Parse_Sorted(benchmark::State& s) { BM_Parse<nlohmann::json>(s, ToolArgs()); }
void BM_ToolArgs_Library_Ordered(benchmark::State& s) {
  BM_LibraryParse<nlohmann::ordered_json>(s, ToolArgs());
}
void BM_ToolArgs_Library_Sorted(benchmark::State& s) {
  BM_LibraryParse<nlohmann::json>(s, ToolArgs());
}
void BM_Wide_Parse_Ordered(benchmark::State& s) {
  BM_Parse<hov::json::Value>(s, WideObject(static_cast<int>(s.range(0))));
}
void BM_Wide_Library_Ordered(benchmark::State& s) {
  BM_LibraryParse<nlohmann::ordered_json>(s, WideObject(static_cast<int>(s.range(0))));
}

BENCHMARK(BM_ToolArgs_Parse_Ordered);
BENCHMARK(BM_ToolArgs_Library_Ordered);
BENCHMARK(BM_ToolArgs_Parse_Sorted);
BENCHMARK(BM_ToolArgs_Library_Sorted);
BENCHMARK(BM_Wide_Parse_Ordered)->Arg(1000)->Arg(10000)->Arg(50000);
BENCHMARK(BM_Wide_Library_Ordered)->Arg(1000)->Arg(10000)->Arg(50000);

}  // namespace

BENCHMARK_MAIN();
