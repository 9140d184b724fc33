#pragma once
// The application handle of the windows, the menu, the shortcuts and the
// permission checks: the state registry (the AppState is looked up when an
// event arrives, since the shortcuts are registered before it exists), the
// platform services, and the hooks into the shell and into neighbouring
// code that this part of the program calls without owning.
//
// Every hook may be left empty; an empty hook is skipped (as a request the
// shell could not carry out would be ignored). Hooks are called from the
// thread of the operation that calls them (main thread, or a runtime worker
// for the task commands) and must be safe there.
//
// Ownership: a cheap value; copies share everything. Handlers and closures
// keep their own copy.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/app/app_state.h"
#include "desktop/platform/platform.h"

namespace tavo {

struct UiHooks {
  // Sends an event to every window / to the window with `label`. Failures
  // are the shell's to swallow.
  std::function<void(std::string_view event, const nlohmann::ordered_json& payload)> emit;
  std::function<void(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload)>
      emit_to;
  // Opens an address with the system's default handler (the opener
  // service); errors are ignored by every caller here.
  std::function<void(std::string_view address)> open_address;
  // Deletes the picture, thumbnail and icon files no clip uses any more.
  std::function<void()> prune_files;
  // Starts an update check when checks are on and the last one is at least
  // `interval_secs` old.
  std::function<void(std::int64_t interval_secs)> maybe_check_for_update;
};

struct UiApp {
  std::shared_ptr<StateRegistry> registry;
  Platform platform;
  UiHooks hooks;

  // The registered state. Before registration a programming error: panic.
  std::shared_ptr<AppState> state() const { return expect_app_state(*registry); }

  void emit(std::string_view event, const nlohmann::ordered_json& payload) const {
    if (hooks.emit) hooks.emit(event, payload);
  }
  void emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) const {
    if (hooks.emit_to) hooks.emit_to(label, event, payload);
  }
};

}  // namespace tavo
