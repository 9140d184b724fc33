#pragma once
// The menu-bar menu's update item: its text is the stored label template
// (TrayMenu::update_label, "Install update {version} …" until the panel
// page sends its translation) with every "{version}" replaced by the found
// update's version. The item joins the end of the menu the first time it
// is shown and is never taken out again.
//
// Thread safety: any thread. Takes the tray_menu lock alone; a caller may
// hold the pending_update lock (update state before menu, never the
// reverse).

#include <string>
#include <string_view>

#include "desktop/ui/ui_app.h"

namespace tavo {

// `label` with every "{version}" replaced by `version`.
std::string update_item_text(std::string_view label, std::string_view version);

// Sets the update item's text (a failure is ignored) and appends the item
// when it is not in the menu yet; a failed append is tried again next time.
// Nothing without a menu.
void show_update_in_tray(const UiApp& app, std::string_view version);

}  // namespace tavo
