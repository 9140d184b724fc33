// detect_secret on ordinary and adversarial texts of 4 KiB and 256 KiB.
// The adversarial runs keep the token patterns' automata busy: "eyJ-" repeats
// the start of a web token over and over, "sk-a" the start of an API key,
// and the "x"-prefixed forms make every occurrence fail its word boundary.
// Time per byte should stay flat from 4 KiB to 256 KiB.

#include <benchmark/benchmark.h>

#include <string>

#include "core/secrets.h"

namespace {

std::string repeat_to(std::string_view unit, std::size_t bytes, std::string_view prefix = {}) {
  std::string s(prefix);
  while (s.size() < bytes) s += unit;
  s.resize(bytes);
  return s;
}

void run(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(tavo::detect_secret(text));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

void BM_Prose(benchmark::State& state) {
  run(state, repeat_to("The quick brown fox jumps over the lazy dog, caf\u00e9 na\u00efve. ",
                       static_cast<std::size_t>(state.range(0))));
}
void BM_JwtRun(benchmark::State& state) {
  run(state, repeat_to("eyJ-", static_cast<std::size_t>(state.range(0))));
}
void BM_ApiKeyRun(benchmark::State& state) {
  run(state, repeat_to("sk-a", static_cast<std::size_t>(state.range(0))));
}
void BM_ApiKeyRunNoBoundary(benchmark::State& state) {
  run(state, repeat_to("sk-a", static_cast<std::size_t>(state.range(0)), "x"));
}
void BM_AccentedJwtRun(benchmark::State& state) {
  run(state, repeat_to("\u00e9eyJ-", static_cast<std::size_t>(state.range(0))));
}

constexpr std::int64_t k4K = 4 << 10;
constexpr std::int64_t k256K = 256 << 10;

BENCHMARK(BM_Prose)->Arg(k4K)->Arg(k256K);
BENCHMARK(BM_JwtRun)->Arg(k4K)->Arg(k256K);
BENCHMARK(BM_ApiKeyRun)->Arg(k4K)->Arg(k256K);
BENCHMARK(BM_ApiKeyRunNoBoundary)->Arg(k4K)->Arg(k256K);
BENCHMARK(BM_AccentedJwtRun)->Arg(k4K)->Arg(k256K);

}  // namespace

BENCHMARK_MAIN();
