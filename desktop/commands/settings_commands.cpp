#include "desktop/commands/settings_commands.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/panic.h"
#include "desktop/commands/args.h"
#include "desktop/commands/state_access.h"
#include "desktop/platform/hotkeys.h"
#include "desktop/platform/login_items.h"
#include "desktop/platform/tray.h"
#include "desktop/state/config.h"
#include "desktop/ui/hotkeys.h"
#include "desktop/ui/shortcut.h"
#include "desktop/ui/tray_menu.h"
#include "desktop/ui/windows.h"

namespace tavo {

namespace {

HotkeyService& hotkeys_of(const CommandApp& app) {
  if (!app.platform.hotkeys) panic("a shortcut command ran without the global-shortcut service");
  return *app.platform.hotkeys;
}

LoginItems& login_items_of(const CommandApp& app) {
  if (!app.platform.login_items) panic("a launch-at-login command ran without its service");
  return *app.platform.login_items;
}

// Asks the service for the shortcut of `text`; the error is the text a page
// shows: why the text does not read as a shortcut, or the service's own.
std::expected<void, std::string> register_text(HotkeyService& service, std::string_view text) {
  auto shortcut = parse_shortcut(text);
  if (!shortcut) return std::unexpected(std::move(shortcut.error().message));
  if (auto registered = service.register_shortcut(*shortcut); !registered) {
    return std::unexpected(std::move(registered.error().message));
  }
  return {};
}

// Gives the shortcut of `text` back; nothing to give back is fine.
void unregister_text(HotkeyService& service, std::string_view text) {
  if (auto shortcut = parse_shortcut(text)) (void)service.unregister_shortcut(*shortcut);
}

// A page saves the whole record from its own copy, which may predate a
// password manager found meanwhile: offered_apps only ever grows, so a
// bundle in the stored offered_apps that the sent one lacks was found after
// the page made its copy, and it stays in the ignore list when the stored
// record ignores it. Whatever the page's copy did know of, the page decides.
void keep_found_apps(const Settings& stored, Settings& sent) {
  if (!stored.offered_apps) return;
  const std::vector<std::string> known = sent.offered_apps.value_or(std::vector<std::string>{});
  std::vector<std::string> offered = *stored.offered_apps;
  for (const std::string& bundle : known) {
    if (std::ranges::find(offered, bundle) == offered.end()) offered.push_back(bundle);
  }
  for (const std::string& bundle : *stored.offered_apps) {
    if (std::ranges::find(known, bundle) != known.end()) continue;
    const bool ignored = std::ranges::find(stored.ignored_apps, bundle) != stored.ignored_apps.end();
    const bool sent_ignores = std::ranges::find(sent.ignored_apps, bundle) != sent.ignored_apps.end();
    if (ignored && !sent_ignores) sent.ignored_apps.push_back(bundle);
  }
  sent.offered_apps = std::move(offered);
}

}  // namespace

void handle_get_config(const CommandApp& app, Request request) {
  const Config config = state_of(app).config.copy();
  request.responder.ok(config_to_json(config));
}

void handle_default_config(const CommandApp& app, Request request) {
  Config defaults = config_defaults();
  std::vector<std::string> ignored = default_settings().ignored_apps;
  {
    auto config = state_of(app).config.lock();
    if (const auto& offered = config->capture.offered_apps) {
      for (const std::string& bundle : *offered) {
        if (std::ranges::find(ignored, bundle) == ignored.end()) ignored.push_back(bundle);
      }
    }
  }
  defaults.capture.ignored_apps = std::move(ignored);
  request.responder.ok(config_to_json(defaults));
}

void handle_set_config(const CommandApp& app, Request request) {
  auto sent = config_arg(request, "config");
  if (!sent) return request.responder.fail(sent.error());
  AppState& state = state_of(app);

  Config next = std::move(*sent);
  {
    auto config = state.config.lock();
    // The shortcuts change only through their own commands, which register
    // them with the system before they are stored.
    next.hotkey = config->hotkey;
    next.skip_hotkey = config->skip_hotkey;
    next.skip_hotkey_on = config->skip_hotkey_on;
    keep_found_apps(config->capture, next.capture);
    if (auto saved = save_config(next, state.config_path); !saved) {
      return request.responder.fail(saved.error().message);
    }
    *config = next;
  }
  {
    auto engine = state.history_engine.lock();
    engine->settings = normalize_settings(next.capture);
  }
  state.fast_append_switch->store(next.fast_append);
  state.guard_keys_switch->store(next.warn_paste && next.warn_paste_keys);
  if (app.platform.tray) (void)app.platform.tray->set_icon_visible(kTrayIconId, next.show_tray);
  if (app.ui) {
    apply_theme(*app.ui, next.theme);
    app.ui->emit("tavo://config", config_to_json(next));
  }
  request.responder.ok_null();
}

void handle_set_hotkey(const CommandApp& app, Request request) {
  auto hotkey = text_arg(request, "hotkey");
  if (!hotkey) return request.responder.fail(hotkey.error());
  AppState& state = state_of(app);
  HotkeyService& service = hotkeys_of(app);

  std::expected<void, IoError> saved;
  {
    auto config = state.config.lock();
    if (config->skip_hotkey_on && same_shortcut(*hotkey, config->skip_hotkey)) {
      return request.responder.fail(kOtherHotkeyError);
    }
    if (auto registered = register_text(service, *hotkey); !registered) {
      return request.responder.fail(registered.error());
    }
    unregister_text(service, config->hotkey);
    config->hotkey = std::move(*hotkey);
    (void)register_hotkeys(app.platform, *config);
    saved = save_config(*config, state.config_path);
  }
  // A failed write leaves the new shortcut in force: the system holds it.
  if (!saved) return request.responder.fail(saved.error().message);
  request.responder.ok_null();
}

void handle_set_skip_hotkey(const CommandApp& app, Request request) {
  auto hotkey = text_arg(request, "hotkey");
  if (!hotkey) return request.responder.fail(hotkey.error());
  auto on = bool_arg(request, "on");
  if (!on) return request.responder.fail(on.error());
  AppState& state = state_of(app);
  HotkeyService& service = hotkeys_of(app);

  Config stored;
  std::expected<void, IoError> saved;
  {
    auto config = state.config.lock();
    if (*on && same_shortcut(*hotkey, config->hotkey)) return request.responder.fail(kOtherHotkeyError);
    if (*on) {
      const bool unchanged = config->skip_hotkey_on && *hotkey == config->skip_hotkey;
      if (!unchanged) {
        if (auto registered = register_text(service, *hotkey); !registered) {
          return request.responder.fail(registered.error());
        }
        if (config->skip_hotkey_on) unregister_text(service, config->skip_hotkey);
      }
    } else if (config->skip_hotkey_on) {
      unregister_text(service, config->skip_hotkey);
    }
    config->skip_hotkey = std::move(*hotkey);
    config->skip_hotkey_on = *on;
    (void)register_hotkeys(app.platform, *config);
    saved = save_config(*config, state.config_path);
    stored = *config;
  }
  // The menu lock is taken only after the configuration lock went.
  if (app.ui) sync_skip_menu_item(*app.ui, stored);
  if (!saved) return request.responder.fail(saved.error().message);
  request.responder.ok_null();
}

void handle_suspend_hotkey(const CommandApp& app, Request request) {
  (void)hotkeys_of(app).unregister_all();
  request.responder.ok_null();
}

void handle_resume_hotkey(const CommandApp& app, Request request) {
  const Config config = state_of(app).config.copy();
  (void)register_hotkeys(app.platform, config);
  request.responder.ok_null();
}

void handle_get_autostart(const CommandApp& app, Request request) {
  request.responder.ok(login_items_of(app).is_enabled().value_or(false));
}

void handle_set_autostart(const CommandApp& app, Request request) {
  auto enabled = bool_arg(request, "enabled");
  if (!enabled) return request.responder.fail(enabled.error());
  LoginItems& items = login_items_of(app);
  auto done = *enabled ? items.enable() : items.disable();
  if (!done) return request.responder.fail(done.error().message);
  request.responder.ok_null();
}

}  // namespace tavo
