// The cost of one copy: add_clip of a new 500-character text into a history
// of 10,000 and of 100,000 clips, kept in a file-backed database (WAL, as
// the program opens it) and loaded into memory first.
//
// Each iteration is one capture, timed alone (manual time); the counters
// give the median, 90th and 99th percentile of the captures of a run and
// its first capture in microseconds. The parts of a capture are timed apart in the *_Parts
// benchmarks: the secret check of the text, the scans of the clip list, the
// sealed insert and the usage count.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/capture.h"
#include "core/engine.h"
#include "core/search/digest.h"
#include "core/secrets.h"
#include "core/usage.h"

namespace {

using namespace tavo;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kTextChars = 500;
constexpr std::int64_t kStart = 1'800'000'000'000;

std::vector<std::filesystem::path> g_dirs;  // removed at exit

// A text of `chars` ASCII characters of ordinary words, unique through its
// number.
std::string make_text(std::mt19937_64& rng, std::uint64_t number, std::size_t chars = kTextChars) {
  static const char* kWords[] = {"the", "clipboard", "history", "keeps", "what",  "you",
                                 "copy", "and",      "finds",   "it",    "again", "quickly"};
  std::string out = std::to_string(number);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  while (out.size() < chars) {
    out.push_back(' ');
    out += kWords[pick(rng)];
  }
  out.resize(chars);
  return out;
}

CapturedClip text_capture(std::string text) {
  CapturedClip c;
  c.text = std::move(text);
  c.source_app = "TextEdit";
  c.source_bundle = "com.apple.TextEdit";
  return c;
}

// A history of `clips` sealed text clips in a fresh "tavo.db", loaded.
struct History {
  std::string path;
  VaultKeys keys;
  std::unique_ptr<Engine> engine;
  std::mt19937_64 rng{7};
  std::uint64_t next_number = 0;
  std::int64_t now = kStart;
};

// Texts of the history: 20 to 2,000 characters, or all of exactly 500 (the
// case where a scan of the list for an identical text cannot stop at the
// length of a clip, so the capture's cost must not depend on the lengths).
enum Lengths { kVaried = 0, kAll500 = 1 };

History& history(std::size_t clips, Lengths lengths) {
  static std::map<std::pair<std::size_t, Lengths>, std::unique_ptr<History>> made;
  auto& slot = made[{clips, lengths}];
  if (slot) return *slot;
  slot = std::make_unique<History>();
  History& h = *slot;
  char tmpl[] = "/tmp/tavo-bench-add-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) std::abort();
  g_dirs.emplace_back(tmpl);
  h.path = (g_dirs.back() / "tavo.db").string();
  std::array<std::uint8_t, 32> root{};
  root.fill(11);
  h.keys = derive_vault_keys(root);

  {
    auto engine = open_history(h.path, h.keys, default_settings());
    if (!engine) std::abort();
    auto tx = Transaction::begin(engine->database.connection);
    if (!tx) std::abort();
    std::uniform_int_distribution<std::size_t> length(20, 2000);
    for (std::size_t i = 0; i < clips; ++i) {
      Clip clip;
      clip.text = make_text(h.rng, h.next_number++, lengths == kAll500 ? kTextChars : length(h.rng));
      clip.source_app = "TextEdit";
      clip.source_bundle = "com.apple.TextEdit";
      clip.created_at = clip.used_at = h.now - static_cast<std::int64_t>(clips - i) * 60'000;
      clip.pinned = i % 500 == 0;
      if (!insert_clip(engine->database, clip, ClipFormats{})) std::abort();
    }
    if (!tx->commit()) std::abort();
  }
  auto engine = open_history(h.path, h.keys, default_settings());
  if (!engine || engine->clips.size() != clips) std::abort();
  h.engine = std::make_unique<Engine>(std::move(*engine));
  return h;
}

void report_percentiles(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::ranges::sort(micros);
  auto at = [&](double q) { return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))]; };
  state.counters["median_us"] = at(0.5);
  state.counters["p90_us"] = at(0.9);
  state.counters["p99_us"] = at(0.99);
}

void BM_AddNewTextClip(benchmark::State& state) {
  History& h = history(static_cast<std::size_t>(state.range(0)), static_cast<Lengths>(state.range(1)));
  std::vector<double> micros;
  for (auto _ : state) {
    CapturedClip capture = text_capture(make_text(h.rng, h.next_number++));
    h.now += 60'000;  // a minute apart: no merge window, a new hour now and then
    const auto start = Clock::now();
    auto outcome = add_clip(*h.engine, std::move(capture), h.now, false);
    const auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (!outcome || outcome->kind != CaptureKind::New) {
      state.SkipWithError("the capture was not stored as a new clip");
      break;
    }
    state.SetIterationTime(elapsed);
    micros.push_back(elapsed * 1e6);
  }
  state.counters["clips_after"] = static_cast<double>(h.engine->clips.size());
  // The first capture into a freshly loaded history also makes the set of
  // text hashes of its clips.
  if (!micros.empty()) state.counters["first_us"] = micros.front();
  report_percentiles(state, micros);
}

// The parts of one capture, each timed alone on the same history.
enum Part { kDetect = 0, kScans = 1, kInsert = 2, kUsage = 3 };

void BM_AddNewTextClip_Parts(benchmark::State& state) {
  History& h = history(static_cast<std::size_t>(state.range(0)), static_cast<Lengths>(state.range(1)));
  const auto part = static_cast<Part>(state.range(2));
  std::vector<double> micros;
  std::int64_t now = kStart + 10'000'000'000;
  for (auto _ : state) {
    std::string text = make_text(h.rng, h.next_number++);
    double elapsed = 0;
    const auto start = Clock::now();
    switch (part) {
      case kDetect:
        benchmark::DoNotOptimize(detect_secret(text));
        benchmark::DoNotOptimize(exceeds_chars(text, h.engine->settings.max_chars));
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        break;
      case kScans: {
        // The merge target (the last capture's clip, looked up from the end)
        // and the identical-text search (the set of text hashes, then the
        // list when the set holds the text's hash).
        std::int64_t best = 0;
        const auto& clips = h.engine->clips;
        const std::int64_t last = h.engine->last_clip.value_or(clips.back().id);
        for (std::size_t i = clips.size(); i-- > 0;) {
          if (clips[i].id == last) {
            best = is_alive(clips[i], now) ? clips[i].id : 0;
            break;
          }
        }
        const std::uint64_t hash = search::text_hash_of(text);
        const bool found = h.engine->text_index.may_hold(clips, hash) &&
                           std::ranges::any_of(clips, [&](const Clip& c) {
                             return search::holds_text(c, text, hash) && c.secret == kNoSecret;
                           });
        benchmark::DoNotOptimize(best);
        benchmark::DoNotOptimize(found);
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        break;
      }
      case kInsert: {
        Clip clip;
        clip.text = std::move(text);
        clip.source_app = "TextEdit";
        clip.source_bundle = "com.apple.TextEdit";
        clip.created_at = clip.used_at = now;
        auto id = insert_clip(h.engine->database, clip, ClipFormats{});
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (!id) state.SkipWithError("insert failed");
        // Keep memory and rows in step, so later runs see a consistent history.
        clip.id = id.value_or(0);
        append_clip(*h.engine, std::move(clip));
        break;
      }
      case kUsage:
        record_usage(*h.engine, UsageDelta{.copied = 1}, static_cast<std::uint64_t>(now));
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        break;
    }
    now += 60'000;
    state.SetIterationTime(elapsed);
    micros.push_back(elapsed * 1e6);
  }
  report_percentiles(state, micros);
}

}  // namespace

BENCHMARK(BM_AddNewTextClip)
    ->ArgsProduct({{10'000, 100'000}, {kVaried, kAll500}})
    ->ArgNames({"clips", "all500"})
    ->Iterations(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_AddNewTextClip_Parts)
    ->ArgsProduct({{10'000, 100'000}, {kVaried, kAll500}, {kDetect, kScans, kInsert, kUsage}})
    ->ArgNames({"clips", "all500", "part"})
    ->Iterations(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& dir : g_dirs) std::filesystem::remove_all(dir);
  return 0;
}
