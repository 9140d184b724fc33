/*
 * Watches for physical Command-C presses through a listen-only key tap and stamps their times into
 * the shared copy-key state, so a second press soon after the first marks a double copy.
 * copy_timing reads that state to decide whether a copy should wait, append or go on as usual. The
 * listener keeps the tap running only while the fast-append switch is on. It sleeps and retries
 * when the permission or the tap is not there.
 */
#include "desktop/capture/copy_keys.h"

#include <algorithm>
#include <utility>

namespace tavo {

bool is_physical_copy_key(const KeyEvent& event) {
  // Only a fresh key-down of C with Command as the sole modifier under the mask passes. The event
  // must also come from the HID system source with a zero process id.
  return event.type == KeyEventType::KeyDown && event.key_code == kKeyCodeC && !event.autorepeat &&
         (event.flags & kEventModifierMask) == kEventFlagCommand && event.source_state == kEventSourceHidSystem &&
         event.source_pid == 0;
}

void stamp_copy_key(CopyKeyState& keys, std::uint64_t now_ms) {
  const std::optional<std::uint64_t> last = std::exchange(keys.last_copy_ms, std::nullopt);
  // Example: a press at 1000 and then one at 1000 + d, with d within kDoubleCopyMs, sets
  // double_copy_ms to 1000 + d and clears last_copy_ms.
  if (last && now_ms - *last <= kDoubleCopyMs) {
    // The pair is complete: a third press starts a new single copy.
    keys.double_copy_ms = now_ms;
  } else {
    keys.last_copy_ms = now_ms;
  }
}

CopyTiming copy_timing(CopyKeyState& keys, std::uint64_t now_ms) {
  if (keys.double_copy_ms) {
    const std::uint64_t since = now_ms - *keys.double_copy_ms;
    if (since < kDoubleCopySettleMs) return CopyTiming::Wait;
    keys.double_copy_ms.reset();
    // After the settle time the pair is used once: it is cleared, and it gives Append only within
    // the append window. After that window the call falls through.
    if (since <= kDoubleCopyAppendMs) return CopyTiming::Append;
  }
  // A single recent press may still become a pair, so the copy waits.
  if (keys.last_copy_ms && now_ms - *keys.last_copy_ms <= kDoubleCopyMs) return CopyTiming::Wait;
  return CopyTiming::Normal;
}

std::uint64_t copy_key_now(Clock& clock) {
  // A negative clock reading is clamped to 0.
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, clock.now_ms()));
}

bool on_copy_key(AppState& state, Clock& clock, const KeyEvent& event) {
  if (!is_physical_copy_key(event)) return false;
  auto keys = state.copy_key_state.try_lock();
  // If the state is locked, the press is dropped instead of blocking the tap callback.
  if (!keys) return false;
  stamp_copy_key(**keys, copy_key_now(clock));
  // The event is always passed on unchanged.
  return false;
}

CopyKeyListener::CopyKeyListener(SharedSwitch fast_append, std::shared_ptr<AppState> state,
                                 std::shared_ptr<EventTaps> taps, std::shared_ptr<Clock> clock)
    : fast_append_(std::move(fast_append)),
      state_(std::move(state)),
      taps_(std::move(taps)),
      clock_(std::move(clock)) {}

void CopyKeyListener::step(const std::atomic<bool>& running) {
  if (!fast_append_->load()) {
    clock_->sleep_ms(kCopyKeysIdleMs);
    return;
  }
  // The permission is only asked about here; prompting is the settings'.
  if (!taps_->can_listen()) {
    clock_->sleep_ms(kCopyKeysRetryMs);
    return;
  }
  auto tap = taps_->create_key_tap(KeyTapOptions{.listen_only = true, .at_head = false},
                                   [state = state_, clock = clock_](const KeyEvent& event) {
                                     return on_copy_key(*state, *clock, event);
                                   });
  if (!tap) {
    clock_->sleep_ms(kCopyKeysRetryMs);
    return;
  }
  // Each turn switches the tap on again, in case the system switched it off.
  while (fast_append_->load() && running.load()) (*tap)->run_for(kCopyKeysTurnMs);
}

void CopyKeyListener::run(const std::atomic<bool>& running) {
  while (running.load()) step(running);
}

}  // namespace tavo
