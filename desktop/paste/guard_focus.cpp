/*
 * Finds the focused running application through its accessibility process id, and matches a bundle
 * exactly against the two Windows paste targets.
 */
#include "desktop/paste/guard_focus.h"

namespace tavo {

std::optional<RunningApp> focused_app(Accessibility& accessibility, Workspace& workspace) {
  const std::optional<std::int32_t> pid = accessibility.focused_app_pid();
  if (!pid) return std::nullopt;
  return workspace.app_with_pid(*pid);
}

bool is_windows_context(std::string_view bundle) {
  return bundle == kWindowsRunDialog || bundle == kWindowsAddressBar;
}

}  // namespace tavo
