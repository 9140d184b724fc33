/*
 * Decides, inside a system key tap, whether a typed Command-V reaches the focused application,
 * using the verdict LastCapture stored for the current pasteboard change count. on_paste_key sends
 * physical pastes to on_physical_paste, which reads LastCapture, asks accessibility for the
 * focused bundle, and lets guard_decision pick allow, swallow or guard while it updates
 * PendingGuard. The swallowing flag carries a swallowed press over to its auto-repeats.
 * PasteKeyWatcher owns the thread that installs a fresh PasteKeyTap per tap and, between
 * one-second turns, drops a held paste whose text is gone from the pasteboard.
 */
#include "desktop/paste/paste_tap.h"

#include <optional>
#include <string>
#include <utility>

#include "core/guard/sources.h"
#include "core/time.h"
#include "desktop/paste/guard_focus.h"
#include "desktop/platform/permissions.h"

namespace tavo {

GuardDecision guard_decision(GuardVerdict verdict, std::int64_t change_count, std::string_view bundle,
                             const PendingGuard* pending, std::int64_t now_ms) {
  // Same text, same application: the second press. Example: created at 1000, a press at 1699 gives
  // 699 < 700 and is swallowed, one at 1700 is allowed; a clock gone back to 500 gives a negative
  // gap and is swallowed.
  if (pending && pending->change_count == change_count && pending->bundle == bundle) {
    const bool too_soon = sat_sub(now_ms, pending->created_ms) < kSecondPasteMs;
    return GuardDecision{.action = too_soon ? GuardAction::Swallow : GuardAction::Allow};
  }
  const GuardDecision guard{.action = GuardAction::Guard,
                            .command = verdict.flagged(),
                            .hidden = verdict.hidden(),
                            .reason = verdict.reason()};
  if (!is_windows_context(bundle)) {
    // Outside the Windows contexts only a terminal guards, and only flagged or hidden text; the
    // default decision is Allow.
    if (!(verdict.flagged() || verdict.hidden()) || !is_terminal(bundle)) return GuardDecision{};
    return guard;
  }
  // The run dialog and the address bar run whatever they get: any text
  // from a paste source counts as a command there.
  if (verdict.listed()) return GuardDecision{GuardAction::Guard, true, verdict.hidden(), verdict.reason()};
  if (!verdict.flagged() && !verdict.hidden()) return GuardDecision{};
  return guard;
}

bool is_physical_paste_key(const KeyEvent& event) {
  // The modifier mask must equal Command alone, so Command-Shift-V or Command-Option-V are not
  // pastes here; a non-zero source pid marks a posted event, which is how the program's own
  // Command-V passes.
  return event.type == KeyEventType::KeyDown && event.key_code == kKeyCodeV && !event.autorepeat &&
         (event.flags & kEventModifierMask) == kEventFlagCommand && event.source_state == kEventSourceHidSystem &&
         event.source_pid == 0;
}

PasteKeyTap::PasteKeyTap(std::shared_ptr<AppState> state, Platform platform, PasteTapHooks hooks)
    : state_(std::move(state)), platform_(std::move(platform)), hooks_(std::move(hooks)) {}

void PasteKeyTap::hide_card() const {
  if (hooks_.hide_guard) hooks_.hide_guard();
}

// Clears the flag so the repeats of a paste that went through go through too.
bool PasteKeyTap::let_through() {
  swallowing_.store(false);
  return false;
}

bool PasteKeyTap::on_paste_key(const KeyEvent& event) {
  if (event.type != KeyEventType::KeyDown) return false;
  const bool command_held = (event.flags & kEventFlagCommand) != 0;
  // A held Command-V repeats; the repeats of a swallowed press go too.
  if (event.key_code == kKeyCodeV && event.autorepeat && command_held && event.source_pid == 0 &&
      swallowing_.load()) {
    return true;
  }
  if (is_physical_paste_key(event)) return on_physical_paste();
  // Shortcuts leave the held paste alone.
  if ((event.flags & (kEventFlagControl | kEventFlagCommand)) != 0) return false;

  // Typing forgets the held paste. The lock is taken once: a busy lock lets
  // the key through and leaves the card for the next key.
  bool forgot = false;
  // try_lock rather than lock: the system waits on this callback, so a busy lock lets the key
  // through and the card stays for the next key. The swallowing flag is left as it is.
  if (auto locked = state_->pending_guard.try_lock()) {
    std::optional<PendingGuard>& pending = **locked;
    forgot = pending.has_value();
    pending.reset();
  }
  // The hook is called after the lock is released, keeping at most one lock held.
  if (forgot) hide_card();
  return false;
}

bool PasteKeyTap::on_physical_paste() {
  // Every early return goes through let_through so a stale swallowing flag cannot hold the next
  // repeats.
  if (state_->capture_paused.load()) return let_through();
  // Read before LastCapture so the verdict is used only if it was stored for this very pasteboard
  // content.
  const std::int64_t count = platform_.pasteboard->change_count();

  GuardVerdict verdict = kEmptyVerdict;
  {
    auto last = state_->last_capture.try_lock();
    if (!last) return let_through();
    if ((*last)->state == LastCapture::kNone || (*last)->change_count != count) return let_through();
    // The verdict is copied out and the lock dropped before the accessibility query, which can
    // take its time-out.
    verdict = (*last)->verdict;
  }
  if (verdict == kEmptyVerdict) return let_through();

  // None or no bundle (no focus, no answer, or an unknown pid) lets the paste through.
  const std::optional<RunningApp> app = focused_app(*platform_.accessibility, *platform_.workspace);
  if (!app || !app->bundle) return let_through();
  const std::string& bundle = *app->bundle;

  GuardDecision decision;
  bool forgot = false;
  {
    auto locked = state_->pending_guard.try_lock();
    if (!locked) return let_through();
    std::optional<PendingGuard>& pending = **locked;
    // The time is read under the lock so the gap compared with created_ms and the new created_ms
    // come from the same moment.
    const std::int64_t now = platform_.clock->now_ms();
    decision = guard_decision(verdict, count, bundle, pending ? &*pending : nullptr, now);
    switch (decision.action) {
      case GuardAction::Allow:
        forgot = pending.has_value();
        pending.reset();
        break;
      case GuardAction::Swallow:
        break;
      case GuardAction::Guard: {
        const bool windows = is_windows_context(bundle);
        // A guard for a new count or application replaces any held paste; the id is the creation
        // time, so a later guard gets a new id.
        pending = PendingGuard{.bundle = bundle,
                                 .change_count = count,
                                 .created_ms = now,
                                 .line = {},
                                 .app = windows ? std::nullopt : app->name,
                                 .anchor = {},
                                 .id = now,
                                 .run_dialog = bundle == kWindowsRunDialog,
                                 .address_bar = bundle == kWindowsAddressBar,
                                 .command = decision.command,
                                 .hidden = decision.hidden,
                                 .precise = false,
                                 .reason = decision.reason};
        break;
      }
    }
  }

  // Hooks are called only after the PendingGuard lock is released.
  switch (decision.action) {
    case GuardAction::Allow:
      if (forgot) hide_card();
      return let_through();
    case GuardAction::Swallow:
      // Swallow keeps the held paste and card as they are and calls no hook.
      swallowing_.exchange(true);
      return true;
    case GuardAction::Guard:
      if (hooks_.show_guard) hooks_.show_guard();
      swallowing_.exchange(true);
      return true;
  }
  return let_through();
}

void PasteKeyTap::drop_outdated_guard() {
  const std::int64_t count = platform_.pasteboard->change_count();
  bool forgot = false;
  {
    auto locked = state_->pending_guard.try_lock();
    if (!locked) return;
    std::optional<PendingGuard>& pending = **locked;
    // An unchanged count means the held text is still on the pasteboard; a busy lock is retried on
    // the watcher's next turn.
    if (!pending || pending->change_count == count) return;
    pending.reset();
    forgot = true;
  }
  if (forgot) hide_card();
}

PasteKeyWatcher::PasteKeyWatcher(SharedSwitch guard_keys_on, std::shared_ptr<AppState> state, Platform platform,
                                 PasteTapHooks hooks)
    : guard_keys_on_(std::move(guard_keys_on)),
      state_(std::move(state)),
      platform_(std::move(platform)),
      hooks_(std::move(hooks)) {}

void PasteKeyWatcher::step(const std::atomic<bool>& running) {
  Clock& clock = *platform_.clock;
  // The long pause is slept a second at a time, so a program that ends does
  // not wait for it.
  const auto retry_later = [&] {
    // Example: 10,000 ms in 1000 ms slices is at most ten sleeps, each preceded by a check of
    // `running`.
    for (std::int64_t slept = 0; slept < kPasteKeysRetryMs && running.load(); slept += kPasteKeysIdleMs) {
      clock.sleep_ms(kPasteKeysIdleMs);
    }
  };
  if (!guard_keys_on_->load()) {
    clock.sleep_ms(kPasteKeysIdleMs);
    return;
  }
  // Only asked: prompting is the start-up checks' and the settings'.
  if (!platform_.permissions->accessibility_trusted(false)) {
    retry_later();
    return;
  }
  // A fresh context for each tap: nothing is being swallowed yet.
  auto context = std::make_shared<PasteKeyTap>(state_, platform_, hooks_);
  auto tap = platform_.event_taps->create_key_tap(
      KeyTapOptions{.listen_only = false, .at_head = true},
      [context](const KeyEvent& event) { return context->on_paste_key(event); });
  if (!tap) {
    retry_later();
    return;
  }
  // Each turn switches the tap on again, in case the system switched it off
  // after a slow answer.
  while (guard_keys_on_->load() && running.load()) {
    (*tap)->run_for(kPasteKeysTurnMs);
    // Between turns, a held paste whose text was replaced by a new copy is forgotten and its card
    // hidden.
    context->drop_outdated_guard();
  }
}

void PasteKeyWatcher::run(const std::atomic<bool>& running) {
  while (running.load()) step(running);
}

}  // namespace tavo
