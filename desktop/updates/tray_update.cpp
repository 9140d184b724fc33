/*
 * Builds the tray update item's text by replacing each "{version}" in the label template, then
 * sets that text and appends the item to the menu once. A failed append leaves update_shown false,
 * so the next call tries again.
 */
#include "desktop/updates/tray_update.h"

#include "desktop/platform/tray.h"

namespace tavo {

std::string update_item_text(std::string_view label_template, std::string_view version) {
  constexpr std::string_view kPlaceholder = "{version}";
  std::string out;
  std::size_t from = 0;
  // Each search starts at `from`, just past the last placeholder. With no placeholder, only the
  // final append runs and the template comes back unchanged.
  for (std::size_t at = label_template.find(kPlaceholder); at != std::string_view::npos;
       at = label_template.find(kPlaceholder, from)) {
    out.append(label_template.substr(from, at - from));
    out.append(version);
    from = at + kPlaceholder.size();
  }
  out.append(label_template.substr(from));
  return out;
}

void show_update_in_tray(AppState& state, std::string_view version) {
  auto menu = state.tray_menu.lock();
  if (!*menu || !(*menu)->update || !(*menu)->menu) return;
  TrayMenu& tray = **menu;
  (void)tray.update->set_text(update_item_text(tray.update_label, version));
  // A failed append is tried again the next time.
  if (!tray.update_shown) tray.update_shown = tray.menu->append(tray.update).has_value();
}

}  // namespace tavo
