// The pasteboard watcher's cost per tick:
//   BM_WatcherIdleStep     one step with an unchanged pasteboard, the cost
//                          paid four times a second while nothing is copied;
//   BM_WatcherNewTextCopy  one step that finds a new 2 KiB text copied by
//                          another application and stores it: the front
//                          application, the read, the guard's verdict,
//                          add_clip into a history of 10,000 clips kept in a
//                          file-backed database (WAL, as the program opens
//                          it), LastCapture and the event.
//
// Each iteration is timed alone (manual time); the counters give the median,
// 90th and 99th percentile in microseconds. The stand-in platform stands in
// for macOS: its pasteboard is in memory and records each call, and the
// benchmark's thread is the main thread, so the front application is asked
// without the hop to the main thread the program makes (a round trip of the
// event loop on macOS).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/capture.h"
#include "core/engine.h"
#include "desktop/state/app_state.h"
#include "desktop/capture/watcher.h"
#include "desktop/platform/standin/standin_platform.h"

namespace {

using namespace tavo;
using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kHistoryClips = 10'000;
constexpr std::size_t kCopyBytes = 2048;

// Ordinary words, unique through the leading number.
std::string make_text(std::mt19937_64& rng, std::uint64_t number, std::size_t bytes) {
  static const char* kWords[] = {"the",   "clipboard", "history", "keeps", "what",    "you",  "copy",
                                 "and",   "finds",     "it",      "again", "quickly", "when", "needed"};
  std::string out = std::to_string(number);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  while (out.size() < bytes) {
    out.push_back(number % 7 == 0 ? '\n' : ' ');
    out += kWords[pick(rng)];
  }
  out.resize(bytes);
  return out;
}

struct Rig {
  std::filesystem::path dir;
  StandinPlatform standin;
  std::shared_ptr<AppState> state;
  std::unique_ptr<PasteboardWatcher> watcher;
  std::mt19937_64 rng{11};
  std::uint64_t next_number = 1'000'000;
  std::size_t events = 0;

  ~Rig() {
    watcher.reset();
    state.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// One watcher over a history of 10,000 text clips, made once.
Rig& rig() {
  static std::unique_ptr<Rig> made;
  if (made) return *made;
  made = std::make_unique<Rig>();
  Rig& r = *made;
  char tmpl[] = "/tmp/tavo-bench-watcher-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) std::abort();
  r.dir = tmpl;
  r.standin = make_standin_platform({.keychain_folder = r.dir / "keychain"});
  r.standin.workspace->set_frontmost(RunningApp{"TextEdit", "com.apple.TextEdit", 42, ActivationPolicy::Regular});

  const std::string path = (r.dir / "tavo.db").string();
  const VaultKeys keys = fresh_keys();
  {
    auto engine = open_history(path, keys, default_settings());
    if (!engine) std::abort();
    auto tx = Transaction::begin(engine->database.connection);
    if (!tx) std::abort();
    std::uniform_int_distribution<std::size_t> length(20, 2000);
    const std::int64_t now = r.standin.clock->now_ms();
    for (std::size_t i = 0; i < kHistoryClips; ++i) {
      Clip clip;
      clip.text = make_text(r.rng, i, length(r.rng));
      clip.source_app = "TextEdit";
      clip.source_bundle = "com.apple.TextEdit";
      clip.created_at = clip.used_at = now - static_cast<std::int64_t>(kHistoryClips - i) * 60'000;
      if (!insert_clip(engine->database, clip, ClipFormats{})) std::abort();
    }
    if (!tx->commit()) std::abort();
  }
  auto engine = open_history(path, keys, default_settings());
  if (!engine) std::abort();
  r.state = std::make_shared<AppState>(AppStateInit{.config_path = r.dir / "config.json",
                                                    .icons_dir = r.dir / "icons",
                                                    .images_dir = r.dir / "images",
                                                    .opened_pictures_dir = r.dir / "opened-pictures",
                                                    .file_keys = keys,
                                                    .history_engine = std::move(*engine),
                                                    .history_saved = true,
                                                    .config = config_defaults(),
                                                    .policy = {},
                                                    .found_version = std::nullopt,
                                                    .move_offer = std::nullopt});
  WatcherHooks hooks;
  hooks.emit = [&r](std::string_view, const nlohmann::ordered_json&) { ++r.events; };
  hooks.log = [](std::string_view) {};
  r.watcher = std::make_unique<PasteboardWatcher>(r.state, r.standin.platform, std::move(hooks));
  return r;
}

void report_percentiles(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::ranges::sort(micros);
  auto at = [&](double q) { return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))]; };
  state.counters["median_us"] = at(0.5);
  state.counters["p90_us"] = at(0.9);
  state.counters["p99_us"] = at(0.99);
}

void BM_WatcherIdleStep(benchmark::State& state) {
  Rig& r = rig();
  if (r.watcher->step() == WatchStep::Captured) r.standin.clock->advance(60'000);  // settle on what is there
  std::vector<double> micros;
  micros.reserve(1 << 20);
  for (auto _ : state) {
    const auto start = SteadyClock::now();
    const WatchStep step = r.watcher->step();
    const auto elapsed = std::chrono::duration<double>(SteadyClock::now() - start).count();
    if (step != WatchStep::Unchanged) {
      state.SkipWithError("the pasteboard was not idle");
      break;
    }
    state.SetIterationTime(elapsed);
    if (micros.size() < micros.capacity()) micros.push_back(elapsed * 1e6);
  }
  report_percentiles(state, micros);
}
BENCHMARK(BM_WatcherIdleStep)->UseManualTime()->Unit(benchmark::kNanosecond);

void BM_WatcherNewTextCopy(benchmark::State& state) {
  Rig& r = rig();
  std::vector<double> micros;
  for (auto _ : state) {
    // Another application copies; a minute passes between copies, so no
    // merge window is open.
    r.standin.clock->advance(60'000);
    r.standin.pasteboard->copy_text_from_other_app(make_text(r.rng, r.next_number++, kCopyBytes));
    const std::size_t clips_before = r.state->history_engine.lock()->clips.size();

    const auto start = SteadyClock::now();
    const WatchStep step = r.watcher->step();
    const auto elapsed = std::chrono::duration<double>(SteadyClock::now() - start).count();
    if (step != WatchStep::Captured || r.state->history_engine.lock()->clips.size() != clips_before + 1) {
      state.SkipWithError("the copy was not stored as a new clip");
      break;
    }
    state.SetIterationTime(elapsed);
    micros.push_back(elapsed * 1e6);
  }
  state.counters["clips_after"] = static_cast<double>(r.state->history_engine.lock()->clips.size());
  report_percentiles(state, micros);
}
BENCHMARK(BM_WatcherNewTextCopy)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
