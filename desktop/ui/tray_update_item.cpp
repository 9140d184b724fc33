/*
 * Fills the found version into the update item's label template, then, holding the tray menu lock,
 * sets that text on the menu's update item. The item is appended to the menu until one append
 * succeeds.
 */
#include "desktop/ui/tray_update_item.h"

#include "desktop/platform/tray.h"

namespace tavo {

namespace {
constexpr std::string_view kVersionSlot = "{version}";
}

std::string update_item_text(std::string_view label, std::string_view version) {
  std::string out;
  out.reserve(label.size() + version.size());
  // Only the label is scanned, so a version that itself contains "{version}" is not expanded
  // again. Text after the last slot is copied as is. For example "Install {version} now" with
  // "2.1" gives "Install 2.1 now".
  for (std::size_t at = 0;;) {
    const std::size_t slot = label.find(kVersionSlot, at);
    if (slot == std::string_view::npos) {
      out.append(label.substr(at));
      return out;
    }
    out.append(label.substr(at, slot - at));
    out.append(version);
    at = slot + kVersionSlot.size();
  }
}

void show_update_in_tray(const UiApp& app, std::string_view version) {
  auto menu = app.state()->tray_menu.lock();
  if (!*menu || !(*menu)->update) return;
  TrayMenu& tray = **menu;
  (void)tray.update->set_text(update_item_text(tray.update_label, version));
  if (!tray.update_shown && tray.menu) tray.update_shown = tray.menu->append(tray.update).has_value();
}

}  // namespace tavo
