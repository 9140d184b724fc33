#include "desktop/app/run_setup.h"

#include <span>
#include <string>

#include "desktop/state/config.h"
#include "desktop/ui/hotkeys.h"
#include "desktop/state/log.h"
#include "desktop/ui/panel.h"
#include "desktop/ui/privacy_permissions.h"
#include "desktop/app/run_login_items.h"
#include "desktop/app/run_move_offer.h"
#include "desktop/app/run_setup_files.h"
#include "desktop/app/run_threads.h"
#include "desktop/app/setup.h"
#include "desktop/ui/tray_menu.h"
#include "desktop/ui/windows.h"
#include "desktop/capture/pruning.h"
#include "desktop/platform/opener.h"
#include "desktop/app/run_updates.h"
#include "desktop/updates/service_client.h"
#include "desktop/updates/update_check.h"

namespace tavo {

namespace {
constexpr std::string_view kOpenedPicturesDirName = "opened-pictures";
}

UiApp program_ui(const App& app) {
  UiHooks hooks;
  // Every caller ignores what the opener answers.
  hooks.open_address = [opener = app.platform.opener](std::string_view address) {
    if (opener) (void)opener->open_url(address);
  };
  hooks.reveal_file = [opener = app.platform.opener](const std::filesystem::path& path) {
    if (opener) (void)opener->reveal_path(path);
  };
  hooks.prune_files = [registry = app.registry, clock = app.platform.clock] {
    if (auto state = app_state(*registry)) prune_files(*state, *clock);
  };
  // Once the state exists, showing the panel may start an update check.
  hooks.maybe_check_for_update = [app](std::int64_t interval_secs) {
    if (!app_state(*app.registry)) return;
    maybe_check_for_update(program_updates(ui_app(app)), interval_secs);
  };
  return ui_app(app, std::move(hooks));
}

void setup(const App& app) {
  // What every request to the maker's service carries; set once per process.
  set_app_version_text(app.context->version);
  set_service_base_url(std::string(service_url_for(app.context->identifier)));

  // A menu-bar application: no Dock icon. A failure changes nothing else.
  (void)app.shell->set_activation_policy(ActivationPolicy::Accessory);

  Platform platform = app.platform;
  auto first = setup_folders_and_history(platform);
  if (!first) fail_startup(platform, first.error().message);
  const UiApp ui = program_ui(app);

  // Shortcuts. The handler looks the state up when a shortcut fires, which
  // is after setup returned.
  const bool hotkey_held = register_hotkeys_at_start(platform, first->config);
  platform.hotkeys->set_handler(
      [ui](const Shortcut& fired, HotkeyState state) { on_hotkey(ui, fired, state); });

  // Pictures opened in another application last time are not needed now.
  const auto opened_pictures = first->cache_dir / kOpenedPicturesDirName;
  prune_folder(opened_pictures, std::span<const std::string>{});

  AppStateInit init{.config_path = first->config_path,
                    .icons_dir = first->history.icons_dir,
                    .images_dir = first->history.images_dir,
                    .opened_pictures_dir = opened_pictures,
                    .file_keys = first->history.file_keys,
                    .history_engine = std::move(first->history.engine),
                    .history_saved = first->history.saved,
                    .config = first->config,
                    .policy = read_stored_policy(first->data_dir),
                    .found_version = read_found_version(first->data_dir, app.context->version),
                    .move_offer = detect_move_offer(*platform.paths, *platform.volumes, *platform.translocation)};
  app.registry->manage(std::make_shared<AppState>(std::move(init)));
  const auto state = ui.state();

  const WindowEntry* panel = app.context->window(kPanelLabel);
  if (panel == nullptr) fail_startup(platform, "the application configuration has no popup window");
  if (auto made = platform.windows->create(window_spec_of(*panel, window_theme(first->config.theme))); !made) {
    fail_startup(platform, made.error().message);
  }
  apply_panel_effects(ui, panel->effects);

  const Theme theme = state->config.lock()->theme;
  apply_theme(ui, theme);
  const bool tray_ok = install_tray_menu(ui);

  start_background_threads(ui, app.threads, app.post_json);

  make_panel(ui);

  bool move_offer_pending = false;
  {
    auto start = state->start_state.lock();
    start->open_settings_at_start = !hotkey_held || !tray_ok || first->crashed;
    move_offer_pending = start->move_offer.has_value();
  }
  // While the move into Applications is offered, the renewal and the checks
  // wait for the user's answer to it.
  if (!move_offer_pending) renew_launch_at_login(platform);
  if (!move_offer_pending) startup_checks(ui);
}

}  // namespace tavo
