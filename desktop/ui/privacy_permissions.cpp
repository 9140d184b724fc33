/*
 * Maps permission names to kinds, reports both states as JSON, and asks for a missing permission.
 * ask_permission and startup_checks both go through create_marker: whoever creates the marker file
 * gets the system prompt, and later ask_permission calls open the settings pane instead.
 * startup_checks shares the accessibility marker with ask_permission, so after its prompt a paste
 * request opens the pane.
 */
#include "desktop/ui/privacy_permissions.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "desktop/ui/windows.h"

namespace tavo {

std::optional<PermissionKind> permission_kind(std::string_view name) {
  if (name == "paste") return PermissionKind::kPaste;
  if (name == "keys") return PermissionKind::kKeys;
  return std::nullopt;
}

nlohmann::ordered_json permissions_json(const PermissionStates& states) {
  return nlohmann::ordered_json{{"paste", states.paste}, {"keys", states.keys}};
}

PermissionStates current_permissions(Permissions& permissions) {
  // false reads the accessibility state without prompting.
  return PermissionStates{permissions.accessibility_trusted(false), permissions.input_monitoring_granted()};
}

bool create_marker(Paths& paths, std::string_view name) {
  // The names are the program's own constants; refuse anything that could
  // leave the data folder all the same.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return false;
  }
  const auto folder = paths.data_dir();
  if (!folder) return false;
  const std::string path = (*folder / std::string(name)).string();
  // O_EXCL makes the open fail when the file exists, so at most one caller per marker gets true;
  // O_CLOEXEC keeps the descriptor out of child processes.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

PermissionStates ask_permission(const UiApp& app, PermissionKind kind) {
  Permissions& permissions = *app.platform.permissions;
  const auto open_pane = [&app](std::string_view address) {
    if (app.hooks.open_address) app.hooks.open_address(address);
  };
  if (kind == PermissionKind::kKeys) {
    if (!permissions.input_monitoring_granted()) {
      if (create_marker(*app.platform.paths, kAskedInputMonitoring)) {
        permissions.request_input_monitoring();
      } else {
        open_pane(kInputMonitoringPane);
      }
    }
  } else {
    if (!permissions.accessibility_trusted(false)) {
      if (create_marker(*app.platform.paths, kAskedAccessibility)) {
        // true shows the system's prompt; the result is ignored and both states are read again
        // below.
        permissions.accessibility_trusted(true);
      } else {
        open_pane(kAccessibilityPane);
      }
    }
  }
  return current_permissions(permissions);
}

void startup_checks(const UiApp& app) {
  // Read in one expression, so the temporary returned by lock() is gone before the settings window
  // opens.
  const bool open_settings = app.state()->start_state.lock()->open_settings_at_start;
  if (open_settings) open_settings_window(app, "general");
  Permissions& permissions = *app.platform.permissions;
  if (permissions.accessibility_trusted(false)) return;
  if (create_marker(*app.platform.paths, kAskedAccessibility)) permissions.accessibility_trusted(true);
}

}  // namespace tavo
