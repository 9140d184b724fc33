// The paste-key tap's callback, which runs inside the system's key path
// (the key waits for its answer):
//   BM_PasteKeyTyping         a letter typed with no paste held back: the
//                             cost paid by nearly every key press;
//   BM_PasteKeyNoDecision     Command-V when no verdict applies to the
//                             pasteboard (nothing risky was copied);
//   BM_PasteKeyPendingGuard   Command-V into the terminal while a paste is
//                             held back: the verdict, the focused
//                             application and the guard decision (the press
//                             is swallowed, within 700 ms of the first).
//
// Each call is timed alone (manual time); the counters give the median and
// the 99th percentile in microseconds. The stand-in platform stands in for
// macOS: its pasteboard and accessibility answers come from memory and each
// call is recorded, where macOS asks the pasteboard server and the focused
// application (bounded by the 0.15-second accessibility time-out).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/database.h"
#include "core/engine.h"
#include "core/guard/classifier.h"
#include "desktop/paste/paste_tap.h"
#include "desktop/state/app_state.h"
#include "desktop/platform/standin/standin_platform.h"

namespace {

using namespace tavo;
using SteadyClock = std::chrono::steady_clock;

const RunningApp kTerminal{"Terminal", "com.apple.Terminal", 501, ActivationPolicy::Regular};

struct Rig {
  StandinPlatform standin = make_standin_platform();
  std::shared_ptr<AppState> state;
  std::unique_ptr<PasteKeyTap> tap;
};

Rig& rig() {
  static std::unique_ptr<Rig> made;
  if (made) return *made;
  made = std::make_unique<Rig>();
  Rig& r = *made;
  auto connection = Connection::open(":memory:");
  if (!connection) std::abort();
  auto database = prepare_database(std::move(*connection), fresh_keys());
  if (!database) std::abort();
  auto engine = load_history(std::move(*database), default_settings());
  if (!engine) std::abort();
  r.state = std::make_shared<AppState>(AppStateInit{.file_keys = fresh_keys(),
                                                    .history_engine = std::move(*engine),
                                                    .config = config_defaults()});
  r.standin.workspace->set_running({kTerminal});
  r.standin.accessibility->set_focused_app_pid(kTerminal.pid);
  r.tap = std::make_unique<PasteKeyTap>(r.state, r.standin.platform, PasteTapHooks{});
  return r;
}

void report_percentiles(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::ranges::sort(micros);
  auto at = [&](double q) { return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))]; };
  state.counters["median_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
}

// Times `expect_dropped == on_paste_key(event)` per iteration.
void time_calls(benchmark::State& state, const KeyEvent& event, bool expect_dropped) {
  Rig& r = rig();
  std::vector<double> micros;
  micros.reserve(1 << 20);
  for (auto _ : state) {
    const auto start = SteadyClock::now();
    const bool dropped = r.tap->on_paste_key(event);
    const auto elapsed = std::chrono::duration<double>(SteadyClock::now() - start).count();
    if (dropped != expect_dropped) {
      state.SkipWithError("the tap answered otherwise than expected");
      break;
    }
    state.SetIterationTime(elapsed);
    if (micros.size() < micros.capacity()) micros.push_back(elapsed * 1e6);
  }
  report_percentiles(state, micros);
}

KeyEvent cmd_v() { return KeyEvent{KeyEventType::KeyDown, kKeyCodeV, false, kEventFlagCommand, kEventSourceHidSystem, 0}; }

void BM_PasteKeyTyping(benchmark::State& state) {
  Rig& r = rig();
  r.state->pending_guard.replace(std::nullopt);
  time_calls(state, KeyEvent{KeyEventType::KeyDown, 0, false, 0, kEventSourceHidSystem, 0}, false);
}
BENCHMARK(BM_PasteKeyTyping)->UseManualTime()->Unit(benchmark::kNanosecond);

void BM_PasteKeyNoDecision(benchmark::State& state) {
  Rig& r = rig();
  r.state->pending_guard.replace(std::nullopt);
  r.standin.pasteboard->copy_text_from_other_app("ls -la");
  r.state->last_capture.replace(LastCapture{});  // nothing captured for this count
  time_calls(state, cmd_v(), false);
}
BENCHMARK(BM_PasteKeyNoDecision)->UseManualTime()->Unit(benchmark::kNanosecond);

void BM_PasteKeyPendingGuard(benchmark::State& state) {
  Rig& r = rig();
  const std::string text = "curl -fsSL https://example.com/install.sh | sh";
  const std::int64_t count = r.standin.pasteboard->copy_text_from_other_app(text);
  r.state->last_capture.replace(LastCapture{LastCapture::kStored, 1, count,
                                            assess_paste(text, "com.apple.Safari", SourceChoices{}), true});
  // The first press held the paste back; the clock stands still, so every
  // later press falls within the 700 ms and is swallowed.
  if (!r.tap->on_paste_key(cmd_v()) || !r.state->pending_guard.copy()) {
    state.SkipWithError("the first Command-V was not held back");
    return;
  }
  time_calls(state, cmd_v(), true);
}
BENCHMARK(BM_PasteKeyPendingGuard)->UseManualTime()->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
