#pragma once
// The two global shortcuts: the history shortcut (configuration key hotkey)
// shows or hides the panel; the skip shortcut (skip_hotkey, while
// skip_hotkey_on) arms or disarms the ignoring of the next copy.
//
// When both texts name the same shortcut, the skip shortcut is neither
// registered nor recognised: the combination shows the panel, and "Ignore
// next copy" is only reachable from the menu.
//
// Thread safety: register_hotkeys, on_hotkey and sync_skip_menu_item run
// on the main thread (the service's registrations and the menu are the main
// thread's). hotkey_action is pure.

#include <cstdint>
#include <string_view>

#include "desktop/state/config.h"
#include "desktop/ui/ui_app.h"
#include "desktop/platform/hotkeys.h"
#include "desktop/platform/platform.h"

namespace tavo {

// Makes sure the program holds the shortcut of `text`: true when it held it
// already (nothing is registered twice) or registering it succeeded; false
// when the text does not parse or the system refused it.
bool ensure_hotkey(HotkeyService& service, std::string_view text);

// Registers the skip shortcut (when it is on and differs from the history
// shortcut; a failure is logged as "could not register hotkey {text}"),
// then the history shortcut, and answers whether the history shortcut is
// held. Its failure is not logged here: setup logs it and opens the
// settings at start. Never unregisters anything. A platform without the
// shortcut service is a programming error (panic).
bool register_hotkeys(const Platform& platform, const Config& config);

// Setup's shortcut step: register_hotkeys, then, when the history shortcut
// is not held, "could not register hotkey {hotkey}" appended to the data
// folder's log (setup opens the settings at start for it). Answers whether
// the history shortcut is held.
bool register_hotkeys_at_start(const Platform& platform, const Config& config);

enum class HotkeyAction : std::uint8_t {
  kNone,            // a release: only a press acts
  kToggleSkipNext,  // the skip shortcut
  kTogglePanel,     // the history shortcut, or any other (stale) registration
};

// What a fired shortcut does under `config`.
HotkeyAction hotkey_action(const Config& config, const Shortcut& fired, HotkeyState state);

// The shortcut service's handler: on a press, the skip shortcut toggles the
// ignoring of the next copy (check mark and icon follow); any other shortcut
// toggles the panel. Releases do nothing.
void on_hotkey(const UiApp& app, const Shortcut& fired, HotkeyState state);

// Rebuilds the "Ignore next copy" item in place with the same text and check
// mark, showing the skip shortcut as its accelerator while skip_hotkey_on
// is set and the text parses (no accelerator otherwise). Changes nothing
// without a menu or when the item is not in it; when the new item cannot
// be inserted the old one goes back to its place.
void sync_skip_menu_item(const UiApp& app, const Config& config);

}  // namespace tavo
