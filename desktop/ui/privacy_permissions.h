#pragma once
// The two privacy permissions, asked for the way the user expects: the
// system's prompt the first time the program asks, the matching pane of
// System Settings on every later request. That a prompt was shown is
// remembered with an empty marker file in the data folder, created with
// create-new semantics so that of two concurrent first requests only one
// prompts; the markers are never removed.
//
// Also the start-up checks that end setup: the settings window when setup
// asked for it, then the accessibility prompt once.
//
// Thread safety: every function may run on any thread as its caller does
// (the commands on the main thread); startup_checks runs on the main thread.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/ui/ui_app.h"
#include "desktop/platform/paths.h"
#include "desktop/platform/permissions.h"

namespace tavo {

inline constexpr std::string_view kAskedAccessibility = "asked-accessibility";
inline constexpr std::string_view kAskedInputMonitoring = "asked-input-monitoring";
inline constexpr std::string_view kAccessibilityPane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
inline constexpr std::string_view kInputMonitoringPane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent";

enum class PermissionKind : unsigned char {
  kPaste,  // accessibility
  kKeys,   // input monitoring
};

// "paste" or "keys"; nothing for any other name.
std::optional<PermissionKind> permission_kind(std::string_view name);

struct PermissionStates {
  bool paste = false;  // trusted for accessibility
  bool keys = false;   // may listen to keyboard events
  bool operator==(const PermissionStates&) const = default;
};

// The permissions answer: {"paste": …, "keys": …}.
nlohmann::ordered_json permissions_json(const PermissionStates& states);

// Both states as they are now, asked without any prompt.
PermissionStates current_permissions(Permissions& permissions);

// Creates the empty marker `name` in the data folder (mode 0666 before the
// file-creation mask). True only when it did not exist and was created now;
// false for an existing file, a data folder that cannot be resolved or
// written, or a name that is not a plain file name.
bool create_marker(Paths& paths, std::string_view name);

// Asks for one permission when it is missing: the system's prompt when its
// marker is created now, else its System Settings pane through the opener.
// Nothing is shown for a permission already granted. Answers both states
// read afterwards.
PermissionStates ask_permission(const UiApp& app, PermissionKind kind);

// The end of setup (or of a declined move into Applications): opens the
// settings window on its "general" tab when setup asked for it, then shows
// the accessibility prompt once, the first time the program runs without
// the permission. Main thread.
void startup_checks(const UiApp& app);

}  // namespace tavo
