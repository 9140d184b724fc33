/*
 * Registers the history shortcut and, while it is on and differs from the history shortcut, the
 * skip shortcut with the platform's shortcut service, and maps a fired shortcut to an action. A
 * skip failure is only logged, while the result reports whether the history shortcut is held.
 */
#include "desktop/app/hotkeys.h"

#include <string>

#include "core/panic.h"
#include "desktop/app/log.h"
#include "desktop/app/shortcut.h"

namespace tavo {

namespace {

// The skip shortcut counts only while it is on and differs from the
// history shortcut.
bool skip_counts(const Config& config) {
  return config.skip_hotkey_on && !same_shortcut(config.skip_hotkey, config.hotkey);
}

}  // namespace

// Unparsable text fails; a shortcut already held succeeds without a second registration, so
// calling again does no harm.
bool ensure_hotkey(HotkeyService& service, std::string_view text) {
  const auto shortcut = parse_shortcut(text);
  if (!shortcut) return false;
  if (service.is_registered(*shortcut)) return true;
  return service.register_shortcut(*shortcut).has_value();
}

bool register_hotkeys(const Platform& platform, const Config& config) {
  // Runs before any registration, so a missing service stops the program.
  if (!platform.hotkeys) panic("the global-shortcut service is not installed");
  HotkeyService& service = *platform.hotkeys;
  if (skip_counts(config) && !ensure_hotkey(service, config.skip_hotkey)) {
    log_message("could not register hotkey " + config.skip_hotkey);
  }
  return ensure_hotkey(service, config.hotkey);
}

HotkeyAction hotkey_action(const Config& config, const Shortcut& fired, HotkeyState state) {
  if (state != HotkeyState::Pressed) return HotkeyAction::kNone;
  if (skip_counts(config)) {
    const auto skip = parse_shortcut(config.skip_hotkey);
    // Compared by id; an unparsable skip text never matches, so every other press toggles the
    // panel.
    if (skip && skip->id() == fired.id()) return HotkeyAction::kToggleSkipNext;
  }
  return HotkeyAction::kTogglePanel;
}

}  // namespace tavo
