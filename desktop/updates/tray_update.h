#pragma once
// The menu-bar menu's update item: its text follows the label template
// ("Install update {version} …", or the translation set_tray_labels stored)
// and it joins the end of the menu the first time an update is shown, and
// stays there for the rest of the run. Choosing it opens the settings
// window (the menu's own handler).
//
// Thread safety: any thread. Takes the tray_menu lock alone; a caller may
// hold pending_update around it (never the reverse).

#include <string>
#include <string_view>

#include "desktop/state/app_state.h"

namespace tavo {

// The label template with every "{version}" replaced.
std::string update_item_text(std::string_view label_template, std::string_view version);

// Sets the item's text and appends it once; nothing before the menu exists.
void show_update_in_tray(AppState& state, std::string_view version);

}  // namespace tavo
