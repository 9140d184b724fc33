/*
 * Builds the shared application record from its setup values and keeps the process's one
 * registered record behind a mutex. app_state and expect_app_state both read it through find(),
 * and differ only in what they do when nothing is registered.
 */
#include "desktop/state/app_state.h"

#include <utility>

#include "core/panic.h"

namespace tavo {

AppState::AppState(AppStateInit init)
    : config_path(std::move(init.config_path)),
      icons_dir(std::move(init.icons_dir)),
      images_dir(std::move(init.images_dir)),
      opened_pictures_dir(std::move(init.opened_pictures_dir)),
      fast_append_switch(std::make_shared<std::atomic<bool>>(init.config.fast_append)),
      guard_keys_switch(
          std::make_shared<std::atomic<bool>>(init.config.warn_paste && init.config.warn_paste_keys)),
      history_engine(std::move(init.history_engine)),
      config(std::move(init.config)),
      file_keys(init.file_keys),
      notice_state(NoticeState{std::move(init.policy), std::nullopt}),
      found_version(std::move(init.found_version)),
      start_state(StartState{std::move(init.move_offer), false}),
      history_saved(init.history_saved) {}

bool StateRegistry::manage(std::shared_ptr<AppState> state) {
  std::lock_guard lock(mutex_);
  // Both a second record and a null one are refused, so once a non-null record is in place, find()
  // keeps giving that same record.
  if (state_ || !state) return false;
  state_ = std::move(state);
  return true;
}

std::shared_ptr<AppState> StateRegistry::find() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::shared_ptr<AppState> app_state(const StateRegistry& registry) { return registry.find(); }

std::shared_ptr<AppState> expect_app_state(const StateRegistry& registry) {
  auto state = registry.find();
  // The death test matches this message text.
  if (!state) panic("the application state was requested before it was registered");
  return state;
}

}  // namespace tavo
