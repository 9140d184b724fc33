#pragma once
// What the update code works with: the application state, the platform, the
// settings the build and the start fix (addresses, key, versions), and two
// ways out to the rest of the program that it does not own: events to every
// window, and opening an address in the default browser.
//
// Ownership: a cheap value; copies share everything. Threads and tasks keep
// their own copy.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/platform/platform.h"
#include "desktop/state/app_context.h"
#include "desktop/state/app_state.h"
#include "desktop/updates/installer.h"

namespace tavo {

struct UpdateSettings {
  std::string identifier;        // the bundle identifier: tells the editions apart
  std::string version_text;      // the running version
  std::string service_base_url;  // the maker's service
  std::string download_origin;   // the update server, for the disk images
  UpdaterConfig updater;
  // The update-check thread: first check, then the wake-ups.
  std::int64_t first_check_delay_ms = 30'000;
  std::int64_t check_wake_ms = 3'600'000;
  // The update-policy thread: delay without a notice, then the period.
  std::int64_t policy_delay_ms = 30'000;
  std::int64_t policy_period_ms = 21'600'000;
};

// The settings of the program: the context's identity and updater entry,
// the update server of the build and the process-wide service address.
UpdateSettings update_settings_of(const AppContext& context);

struct UpdatesApp {
  std::shared_ptr<AppState> state;
  Platform platform;  // clock, tasks, paths, tray (through the state's menu), app_bundle
  std::shared_ptr<const UpdateSettings> settings;
  // Sends an event to every window; may be empty.
  std::function<void(std::string_view event, const nlohmann::ordered_json& payload)> emit;
  // Opens an address in the default browser, errors ignored; may be empty.
  std::function<void(std::string_view address)> open_address;

  void send(std::string_view event, const nlohmann::ordered_json& payload) const {
    if (emit) emit(event, payload);
  }
};

}  // namespace tavo
