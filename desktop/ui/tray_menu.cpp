/*
 * Builds the tray icon and its menu through TrayService, keeps the items in the app state's
 * tray_menu, and routes menu choices to the panel, pause, skip-next, delete, settings and quit
 * actions. Pause and skip-next live in atomics of the app state. The check mark and the icon
 * picture are brought in line with them by refresh_tray_icon, called directly or from a closure
 * posted to the main loop. When the menu or icon does not exist, the check-mark and picture
 * updates skip themselves, while the atomics still change.
 */
#include "desktop/ui/tray_menu.h"

#include <string>
#include <utility>

#include "core/clip_ops.h"
#include "core/time.h"
#include "desktop/ui/hotkeys.h"
#include "desktop/state/log.h"
#include "desktop/ui/panel.h"
#include "desktop/ui/shortcut.h"
#include "desktop/ui/tray_menu_pictures.h"
#include "desktop/ui/windows.h"

namespace tavo {

namespace {

// Builds one item spec from id, text, kind and optional accelerator, with the two flags fixed at
// true and false for every item.
std::expected<std::shared_ptr<MenuItem>, PlatformError> item(TrayService& tray, std::string_view id,
                                                              std::string_view text, MenuItemKind kind,
                                                              std::optional<Shortcut> accelerator = std::nullopt) {
  return tray.create_item(MenuItemSpec{std::string(id), std::string(text), kind, true, false, accelerator});
}

}  // namespace

// Each Want row points at its TrayMenu slot, so one loop creates every item and returns the first
// platform error.
std::expected<TrayMenu, PlatformError> build_tray_menu(const UiApp& app) {
  TrayService& tray = *app.platform.tray;
  TrayMenu built;
  built.update_label = std::string(kUpdateLabelTemplate);
  struct Want {
    std::shared_ptr<MenuItem>* slot;
    std::string_view id;
    std::string_view text;
    MenuItemKind kind;
    std::optional<Shortcut> accelerator;
  };
  // The settings accelerator comes from a literal that parses, so value() does not throw here; the
  // tray shows it as "Super+Comma".
  const Want wanted[] = {
      {&built.open, "open", "Open history", MenuItemKind::kPlain, std::nullopt},
      {&built.pause, "pause", "Pause capturing", MenuItemKind::kCheck, std::nullopt},
      {&built.skip_next, "skip_next", "Ignore next copy", MenuItemKind::kCheck, std::nullopt},
      {&built.clear_recent, "clear_recent", "Delete last 5 minutes", MenuItemKind::kPlain, std::nullopt},
      {&built.settings, "settings", "Settings …", MenuItemKind::kPlain, parse_shortcut("CmdOrCtrl+,").value()},
      {&built.quit, "quit", "Quit Tavo", MenuItemKind::kPlain, std::nullopt},
      {&built.update, "update", "Install update …", MenuItemKind::kPlain, std::nullopt},
  };
  for (const Want& w : wanted) {
    auto made = item(tray, w.id, w.text, w.kind, w.accelerator);
    if (!made) return std::unexpected(made.error());
    *w.slot = std::move(*made);
  }
  // Two separate separator items are made, one for each gap in the menu.
  auto first_separator = item(tray, "", "", MenuItemKind::kSeparator);
  if (!first_separator) return std::unexpected(first_separator.error());
  auto second_separator = item(tray, "", "", MenuItemKind::kSeparator);
  if (!second_separator) return std::unexpected(second_separator.error());

  // The update item is created but left out of the menu, so it can be appended once an update is
  // found.
  auto menu = tray.create_menu({built.open, built.pause, built.skip_next, *first_separator, built.clear_recent,
                                *second_separator, built.settings, built.quit});
  if (!menu) return std::unexpected(menu.error());
  built.menu = *menu;

  // The icon starts with the plain picture; refresh_tray_icon switches it later.
  const ByteView picture = tray_picture(false);
  TrayIconSpec icon{.id = std::string(kTrayIconId),
                    .picture_png = Bytes(picture.begin(), picture.end()),
                    .template_image = true,
                    .tooltip = app.context ? app.context->product_name : "Tavo",
                    .menu = built.menu,
                    .menu_on_left_click = true,
                    .on_menu_event = [app, pause = built.pause](std::string_view id) {
                      on_menu_event(app, id, pause);
                    }};
  // If the icon cannot be made, built is dropped and the error returned, so install_tray_menu
  // stores no menu.
  if (auto made = tray.create_icon(std::move(icon)); !made) return std::unexpected(made.error());
  return built;
}

bool install_tray_menu(const UiApp& app) {
  auto built = build_tray_menu(app);
  if (!built) {
    // The failure is logged only when a data folder resolves; either way the result is false.
    if (auto folder = app.platform.paths->data_dir()) {
      append_log(*folder, "could not create the tray icon: " + built.error().message);
    }
    return false;
  }
  const auto state = app.state();
  state->tray_menu.replace(std::move(*built));
  const Config config = state->config.copy();
  sync_skip_menu_item(app, config);
  // The icon is built even with show_tray off and then hidden, so it exists and refresh_tray_icon
  // still updates its picture.
  if (!config.show_tray) (void)app.platform.tray->set_icon_visible(kTrayIconId, false);
  return true;
}

// The menu has already flipped the pause check, so the handler copies the new mark instead of
// toggling. A null pause item reads as not paused.
void on_menu_event(const UiApp& app, std::string_view item_id, const std::shared_ptr<MenuItem>& pause) {
  if (item_id == "open") {
    show_popup(app);
  } else if (item_id == "pause") {
    const bool paused = pause ? pause->checked().value_or(false) : false;
    app.state()->capture_paused.exchange(paused);
    refresh_tray_icon(app);
  } else if (item_id == "skip_next") {
    bool checked = false;
    {
      // The lock is held only to read the check and is released before arm_skip_next, whose posted
      // closure locks tray_menu again.
      const auto menu = app.state()->tray_menu.lock();
      if (*menu && (*menu)->skip_next) checked = (*menu)->skip_next->checked().value_or(false);
    }
    arm_skip_next(app, checked);
  } else if (item_id == "clear_recent") {
    delete_recent_clips(app);
  } else if (item_id == "settings") {
    open_settings_window(app, std::nullopt);
  } else if (item_id == "update") {
    open_settings_window(app, "general");
  } else if (item_id == "quit") {
    request_quit(app);
  }
}

// The change count is stored before the flag is set, so a reader that sees the flag armed finds
// the count taken at arming. Disarming leaves the stored count as it was.
void arm_skip_next(const UiApp& app, bool armed) {
  const auto state = app.state();
  if (armed) state->ignore_next_count.exchange(app.platform.pasteboard->change_count());
  state->ignore_next_copy.exchange(armed);
  post_skip_next_sync(app);
}

void post_skip_next_sync(const UiApp& app) {
  (void)app.platform.main_loop->post([app] {
    const auto state = app.state();
    const bool armed = state->ignore_next_copy.load();
    {
      const auto menu = state->tray_menu.lock();
      if (*menu && (*menu)->skip_next) (void)(*menu)->skip_next->set_checked(armed);
    }
    refresh_tray_icon(app);
  });
}

void refresh_tray_icon(const UiApp& app) {
  const auto state = app.state();
  // Either flag crosses the icon, so resuming capture keeps the stroke while a skip is still
  // armed.
  const bool crossed = state->capture_paused.load() || state->ignore_next_copy.load();
  TrayService& tray = *app.platform.tray;
  if (!tray.has_icon(kTrayIconId)) return;
  (void)tray.set_icon_picture(kTrayIconId, tray_picture(crossed));
  (void)tray.set_icon_template(kTrayIconId, true);
}

void delete_recent_clips(const UiApp& app) {
  // sat_sub keeps the cutoff from overflowing. With now at 1,000,000 ms the cutoff is 700,000; the
  // tests show a clip created exactly at the cutoff is deleted.
  const std::int64_t cutoff = sat_sub(app.platform.clock->now_ms(), kRecentWindowMs);
  {
    const auto engine = app.state()->history_engine.lock();
    // A refusal of the history changes nothing and is not reported.
    (void)clear_since(*engine, cutoff);
  }
  // The prune hook is optional, and the change event is emitted whether or not anything was
  // deleted.
  if (app.hooks.prune_files) app.hooks.prune_files();
  app.emit("tavo://changed", nullptr);
}

}  // namespace tavo
