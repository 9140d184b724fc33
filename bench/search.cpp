// search_clips over a clipboard-like history of 10,000 and 100,000 clips,
// for queries of one to three words: many matches, a few, and none.
#include <benchmark/benchmark.h>

#include <map>

#include "bench/search_corpus.h"
#include "core/search/search.h"

namespace {

using tavo::Clip;
using tavo::Collection;

const std::vector<Clip>& corpus(std::size_t n) {
  static std::map<std::size_t, std::vector<Clip>> cache;
  auto it = cache.find(n);
  if (it == cache.end()) it = cache.emplace(n, tavo::bench::CorpusGenerator().clips(n)).first;
  return it->second;
}

const char* const kQueries[] = {
    "the",                     // many matches
    "http",                    // many matches, all at the start
    "config",                  // common in code, scattered elsewhere
    "invoice",                 // a rare word
    "zqxjv",                   // no match
    "git push",                // two words
    "return value",            // two words, code
    "meeting notes tomorrow",  // three words
    "qqq zzz www",             // three words, no match
    "docker !compose",         // with a negation
    "a:safari github",         // with an application filter
    "",                        // the panel opening: every clip by latest use
};

void BM_SearchClips(benchmark::State& state) {
  const auto& clips = corpus(static_cast<std::size_t>(state.range(0)));
  const char* query = kQueries[state.range(1)];
  const std::vector<Collection> collections;
  tavo::search::Matcher matcher;
  std::size_t rows = 0;
  for (auto _ : state) {
    const auto result = tavo::search::search_clips(clips, collections, matcher, query,
                                                   tavo::search::Scope::all(), 1'800'000'000'000);
    rows = result.size();
    benchmark::DoNotOptimize(result.data());
  }
  std::size_t bytes = 0;
  for (const Clip& c : clips) bytes += c.text.size();
  state.SetLabel(std::string("\"") + query + "\" rows=" + std::to_string(rows) +
                 " avg_bytes=" + std::to_string(bytes / clips.size()));
}

void Args(benchmark::internal::Benchmark* b) {
  for (const long n : {10'000L, 100'000L}) {
    for (long q = 0; q < static_cast<long>(std::size(kQueries)); ++q) b->Args({n, q});
  }
}

BENCHMARK(BM_SearchClips)->Apply(Args)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
