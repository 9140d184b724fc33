#pragma once
// The application handle of the windows, the menu, the shortcuts and the
// permission checks: what run hands to every callback (the platform, the
// shell, the application context and the state registry) and
// the hooks into neighbouring code that this part of the program calls
// without owning it. The AppState is looked up when an event arrives, since
// the shortcuts are registered before it exists.
//
// Every hook may be left empty; an empty hook is skipped, as a request the
// shell could not carry out would be ignored. Hooks are called on the thread
// of the operation that calls them (the main thread, or a runtime worker
// for the task commands).
//
// Ownership: a cheap value; copies share everything. Handlers and closures
// keep their own copy.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/state/app_context.h"
#include "desktop/state/app_state.h"
#include "desktop/platform/platform.h"
#include "desktop/platform/shell.h"

namespace tavo {

struct UiHooks {
  // Opens an address with the system's default handler (the opener
  // service); every caller here ignores its errors.
  std::function<void(std::string_view address)> open_address;
  // Deletes the picture, thumbnail and icon files no clip uses any more.
  std::function<void()> prune_files;
  // Starts an update check when checks are on and the last one is at least
  // `interval_secs` old.
  std::function<void(std::int64_t interval_secs)> maybe_check_for_update;
  // Shows a file or folder selected in a Finder window (the opener
  // service); every caller here ignores its errors.
  std::function<void(const std::filesystem::path& path)> reveal_file;
};

struct UiApp {
  Platform platform;
  std::shared_ptr<Shell> shell;
  std::shared_ptr<const AppContext> context;
  std::shared_ptr<StateRegistry> registry;
  UiHooks hooks;

  // The registered state. Before registration a programming error: panic.
  std::shared_ptr<AppState> state() const { return expect_app_state(*registry); }

  // Events to every window / to one window; the shell swallows failures.
  void emit(std::string_view event, const nlohmann::ordered_json& payload) const { shell->emit(event, payload); }
  void emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) const {
    shell->emit_to(label, event, payload);
  }
};

}  // namespace tavo
