#pragma once
// The paste-key tap: holds back a Command-V typed into a terminal when the
// text on the pasteboard was judged risky when it was copied (a flagged
// command from a browser, mail, chat or document viewer, or any text with
// hidden characters), and has the guard card ask once more.
//
// The verdict was recorded in LastCapture for the pasteboard's change count
// when the text arrived; the tap only compares counts and never classifies.
// A held-back paste becomes the PendingGuard. A second Command-V into the
// same application at least 700 ms later lets it through; presses within
// the 700 ms are swallowed; typing a key without Command or Control forgets
// it. The program's own Command-V (panel paste, "paste anyway") comes from
// its own event source and always passes.
//
// The tap sits at the head of the session's taps, and the system waits for
// its answer before it delivers the key, so the callback never waits for a
// lock (every lock is tried, and a busy one lets the key through), holds at
// most one lock at a time, and shows and hides the card by posting to the
// main thread.
//
// Thread safety: PasteKeyTap::on_paste_key runs on the tap's thread (one
// tap at a time); PasteKeyWatcher::step and run on the tap thread;
// guard_decision and is_physical_paste_key are pure.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "core/guard/verdict.h"
#include "desktop/state/app_state.h"
#include "desktop/platform/event_taps.h"
#include "desktop/platform/platform.h"

namespace tavo {

// A second Command-V this soon after the first is swallowed, not pasted.
inline constexpr std::int64_t kSecondPasteMs = 700;
// The tap thread's pauses: switch off (1 s), no permission or no tap
// (10 s), and one turn of a running tap (the switch is read after each).
inline constexpr std::int64_t kPasteKeysIdleMs = 1000;
inline constexpr std::int64_t kPasteKeysRetryMs = 10'000;
inline constexpr std::int64_t kPasteKeysTurnMs = 1000;

enum class GuardAction : std::uint8_t { Allow, Swallow, Guard };

struct GuardDecision {
  GuardAction action = GuardAction::Allow;
  // With Guard: what the card says.
  bool command = false;
  bool hidden = false;
  std::uint8_t reason = kNoReason;
  bool operator==(const GuardDecision&) const = default;
};

// What a physical Command-V into `bundle` does with the text of `verdict`
// at `change_count`, given the paste held back already (if any) and the
// time. A repeat of the held paste is swallowed for 700 ms, then allowed;
// otherwise terminals (and the Windows run dialog and address bar, where any
// text from a paste source counts as a command) guard flagged or hidden
// text; everything else is allowed.
GuardDecision guard_decision(GuardVerdict verdict, std::int64_t change_count, std::string_view bundle,
                             const PendingGuard* pending, std::int64_t now_ms);

// Command-V typed on the keyboard: key V, not a repeat, of Shift, Control,
// Option and Command exactly Command, from the hardware state, posted by no
// process.
bool is_physical_paste_key(const KeyEvent& event);

// How the tap shows and hides the card: each must return at once (post to
// the main thread). Empty hooks are skipped.
struct PasteTapHooks {
  std::function<void()> show_guard;
  std::function<void()> hide_guard;
};

// The context of one installed tap. Ownership: shares the state and the
// platform services; not copyable.
class PasteKeyTap {
 public:
  PasteKeyTap(std::shared_ptr<AppState> state, Platform platform, PasteTapHooks hooks);
  PasteKeyTap(const PasteKeyTap&) = delete;
  PasteKeyTap& operator=(const PasteKeyTap&) = delete;

  // The tap's callback: true drops the key, false lets it through unchanged.
  bool on_paste_key(const KeyEvent& event);

  // Forgets the held paste and hides its card when the pasteboard no longer
  // holds its text (something else was copied meanwhile). Never waits for
  // the lock.
  void drop_outdated_guard();

  // Whether the last physical Command-V was swallowed (its auto-repeats are
  // swallowed too).
  bool swallowing() const { return swallowing_.load(); }

 private:
  bool on_physical_paste();
  bool let_through();
  void hide_card() const;

  const std::shared_ptr<AppState> state_;
  const Platform platform_;
  const PasteTapHooks hooks_;
  std::atomic<bool> swallowing_{false};
};

// The tap thread: installs the tap while the guard's keys are switched on
// and the accessibility permission is granted, and removes it when the
// switch goes off. Never prompts for the permission.
class PasteKeyWatcher {
 public:
  PasteKeyWatcher(SharedSwitch guard_keys_on, std::shared_ptr<AppState> state, Platform platform,
                  PasteTapHooks hooks);
  PasteKeyWatcher(const PasteKeyWatcher&) = delete;
  PasteKeyWatcher& operator=(const PasteKeyWatcher&) = delete;

  // One turn: a pause while the switch is off (1 s), without the permission
  // or a tap (10 s); or a fresh tap served one second at a time while the
  // switch and `running` stay on, then released.
  void step(const std::atomic<bool>& running);

  // The thread body: turns until `running` goes off.
  void run(const std::atomic<bool>& running);

 private:
  const SharedSwitch guard_keys_on_;
  const std::shared_ptr<AppState> state_;
  const Platform platform_;
  const PasteTapHooks hooks_;
};

}  // namespace tavo
