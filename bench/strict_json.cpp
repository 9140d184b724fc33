// Reading hostile JSON: a frame or a configuration file with very many keys
// in one object, or a long array. The time per byte should not grow with
// the size.
#include <benchmark/benchmark.h>

#include <string>

#include "desktop/platform/strict_json.h"

namespace {

std::string wide_object(std::int64_t keys) {
  std::string out = "{";
  for (std::int64_t i = 0; i < keys; ++i) out += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
  return out + "}";
}

std::string long_array(std::int64_t items) {
  std::string out = "[";
  for (std::int64_t i = 0; i < items; ++i) out += i ? ",0" : "0";
  return out + "]";
}

void run(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(tavo::parse_strict_json(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_WideObject(benchmark::State& state) { run(state, wide_object(state.range(0))); }
void BM_LongArray(benchmark::State& state) { run(state, long_array(state.range(0))); }

BENCHMARK(BM_WideObject)->Arg(10'000)->Arg(80'000)->Arg(150'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongArray)->Arg(80'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
