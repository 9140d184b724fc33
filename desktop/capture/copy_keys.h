#pragma once
// Fast append: pressing Command-C twice in quick succession adds the second
// copy to the previous clip. The copy-key listener watches the keyboard for
// physical Command-C presses while fast append is on and Input Monitoring is
// granted, and stamps each into CopyKeyState; a second press within 400 ms
// is a double copy. The pasteboard watcher reads the stamps (copy_timing):
// it holds a change back while a double copy may still come, and records a
// change that follows a double copy as an append.
//
// The tap only listens: no key is changed, delayed or dropped.
//
// Thread safety: CopyKeyListener::run and step run on the listener's own
// thread; the tap's callback runs there too and never waits for the
// copy_key_state lock (a press that meets it held is not stamped).
// stamp_copy_key and copy_timing are pure; their callers hold the lock.

#include <atomic>
#include <cstdint>
#include <memory>

#include "desktop/state/app_state.h"
#include "desktop/platform/clock.h"
#include "desktop/platform/event_taps.h"

namespace tavo {

// Two presses at most this far apart make a double copy.
inline constexpr std::uint64_t kDoubleCopyMs = 400;
// The watcher looks at a change no sooner than this after a double copy...
inline constexpr std::uint64_t kDoubleCopySettleMs = 150;
// ...and records it as an append up to this long after it.
inline constexpr std::uint64_t kDoubleCopyAppendMs = 600;

// The listener's pauses: fast append off, no permission or no tap, and the
// length of one turn of a running tap (the switch is looked at after each).
inline constexpr std::int64_t kCopyKeysIdleMs = 1000;
inline constexpr std::int64_t kCopyKeysRetryMs = 10'000;
inline constexpr std::int64_t kCopyKeysTurnMs = 1000;

// A Command-C typed on the keyboard: key C, not a repeat, of Shift,
// Control, Option and Command exactly Command held (Caps Lock and Fn are
// not looked at), from the hardware and posted by no process.
bool is_physical_copy_key(const KeyEvent& event);

// Stamps one physical Command-C made at `now_ms` (wall clock). Differences
// are unsigned, so a clock that went back never makes a double copy.
void stamp_copy_key(CopyKeyState& keys, std::uint64_t now_ms);

// What the watcher does with a pasteboard change it sees at `now_ms`:
// look again on the next tick, record it as an append to the previous clip,
// or record it normally. Clears double_copy_ms once it has been used.
enum class CopyTiming : std::uint8_t { Wait, Append, Normal };
CopyTiming copy_timing(CopyKeyState& keys, std::uint64_t now_ms);

// The wall clock as the copy-key stamps use it.
std::uint64_t copy_key_now(Clock& clock);

// The tap's callback: stamps a physical Command-C into the state's
// copy_key_state when its lock is free. Answers false (listen only).
bool on_copy_key(AppState& state, Clock& clock, const KeyEvent& event);

// The listener thread. Ownership: shares the switch, the state and the
// platform services it is given; not copyable.
class CopyKeyListener {
 public:
  CopyKeyListener(SharedSwitch fast_append, std::shared_ptr<AppState> state, std::shared_ptr<EventTaps> taps,
                  std::shared_ptr<Clock> clock);
  CopyKeyListener(const CopyKeyListener&) = delete;
  CopyKeyListener& operator=(const CopyKeyListener&) = delete;

  // One turn of the loop: a pause while fast append is off (1 s), while
  // Input Monitoring is not granted or no tap could be made (10 s); or a tap
  // served, one second at a time, while the switch and `running` stay on,
  // and released when either goes off.
  void step(const std::atomic<bool>& running);

  // The thread body: turns until `running` goes off.
  void run(const std::atomic<bool>& running);

 private:
  const SharedSwitch fast_append_;
  const std::shared_ptr<AppState> state_;
  const std::shared_ptr<EventTaps> taps_;
  const std::shared_ptr<Clock> clock_;
};

}  // namespace tavo
