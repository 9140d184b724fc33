#include "desktop/app/run_setup.h"

#include "desktop/app/config.h"
#include "desktop/app/log.h"
#include "desktop/app/setup.h"

namespace tavo {

namespace {
constexpr std::string_view kOpenedPicturesDirName = "opened-pictures";
}

void setup(const App& app) {
  // A menu-bar application: no Dock icon. A failure changes nothing else.
  (void)app.shell->set_activation_policy(ActivationPolicy::Accessory);

  Platform platform = app.platform;
  auto first = setup_folders_and_history(platform);
  if (!first) fail_startup(platform, first.error().message);

  AppStateInit init{.config_path = first->config_path,
                    .icons_dir = first->history.icons_dir,
                    .images_dir = first->history.images_dir,
                    .opened_pictures_dir = first->cache_dir / kOpenedPicturesDirName,
                    .file_keys = first->history.file_keys,
                    .history_engine = std::move(first->history.engine),
                    .history_saved = first->history.saved,
                    .config = first->config,
                    .policy = {},
                    .found_version = std::nullopt,
                    .move_offer = std::nullopt};
  app.registry->manage(std::make_shared<AppState>(std::move(init)));

  const WindowEntry* panel = app.context->window("popup");
  if (panel == nullptr) fail_startup(platform, "no window entry labelled popup");
  const Theme theme = first->config.theme;
  std::optional<std::string> appearance;
  if (theme != Theme::System) appearance = std::string(theme_name(theme));
  if (auto made = platform.windows->create(window_spec_of(*panel, appearance)); !made) {
    fail_startup(platform, made.error().message);
  }
}

}  // namespace tavo
