#include "desktop/ui/hotkeys.h"

#include <string>

#include "core/panic.h"
#include "desktop/state/log.h"
#include "desktop/ui/panel.h"
#include "desktop/ui/shortcut.h"
#include "desktop/ui/tray_menu.h"
#include "desktop/platform/tray.h"

namespace tavo {

namespace {

// The skip shortcut counts only while it is on and differs from the
// history shortcut.
bool skip_counts(const Config& config) {
  return config.skip_hotkey_on && !same_shortcut(config.skip_hotkey, config.hotkey);
}

}  // namespace

bool ensure_hotkey(HotkeyService& service, std::string_view text) {
  const auto shortcut = parse_shortcut(text);
  if (!shortcut) return false;
  if (service.is_registered(*shortcut)) return true;
  return service.register_shortcut(*shortcut).has_value();
}

bool register_hotkeys(const Platform& platform, const Config& config) {
  if (!platform.hotkeys) panic("the global-shortcut service is not installed");
  HotkeyService& service = *platform.hotkeys;
  if (skip_counts(config) && !ensure_hotkey(service, config.skip_hotkey)) {
    log_message("could not register hotkey " + config.skip_hotkey);
  }
  return ensure_hotkey(service, config.hotkey);
}

bool register_hotkeys_at_start(const Platform& platform, const Config& config) {
  const bool held = register_hotkeys(platform, config);
  if (!held) {
    if (auto folder = platform.paths->data_dir()) append_log(*folder, "could not register hotkey " + config.hotkey);
  }
  return held;
}

HotkeyAction hotkey_action(const Config& config, const Shortcut& fired, HotkeyState state) {
  if (state != HotkeyState::Pressed) return HotkeyAction::kNone;
  if (skip_counts(config)) {
    const auto skip = parse_shortcut(config.skip_hotkey);
    if (skip && skip->id() == fired.id()) return HotkeyAction::kToggleSkipNext;
  }
  return HotkeyAction::kTogglePanel;
}

void on_hotkey(const UiApp& app, const Shortcut& fired, HotkeyState state) {
  if (state != HotkeyState::Pressed) return;
  const auto app_state = app.state();
  HotkeyAction action;
  {
    const auto config = app_state->config.lock();
    action = hotkey_action(*config, fired, state);
  }
  if (action == HotkeyAction::kToggleSkipNext) {
    arm_skip_next(app, !app_state->ignore_next_copy.load());
  } else if (action == HotkeyAction::kTogglePanel) {
    show_popup(app);
  }
}

void sync_skip_menu_item(const UiApp& app, const Config& config) {
  auto menu = app.state()->tray_menu.lock();
  if (!*menu || !(*menu)->skip_next || !(*menu)->menu) return;
  TrayMenu& tray_menu = **menu;
  const std::shared_ptr<MenuItem> current = tray_menu.skip_next;
  std::optional<Shortcut> accelerator;
  if (config.skip_hotkey_on) {
    if (auto parsed = parse_shortcut(config.skip_hotkey)) accelerator = *parsed;
  }
  auto replacement = app.platform.tray->create_item(MenuItemSpec{current->id(), current->text().value_or(""),
                                                                 MenuItemKind::kCheck, true,
                                                                 current->checked().value_or(false), accelerator});
  if (!replacement) return;
  const auto at = tray_menu.menu->position(current->id());
  if (!at) return;
  // Without the removal the menu would hold the item twice.
  if (!tray_menu.menu->remove_at(*at)) return;
  if (tray_menu.menu->insert(*replacement, *at)) {
    tray_menu.skip_next = std::move(*replacement);
  } else {
    (void)tray_menu.menu->insert(current, *at);
  }
}

}  // namespace tavo
