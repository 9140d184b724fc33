#pragma once
// The control operations through which the page driver (a person or a
// browser test) plays the parts of macOS that touch the shortcuts, the
// menu-bar icon, the permissions, the opener and the displays:
//   {"op":"hotkey.press","shortcut":"Super+Alt+KeyX","state":"pressed"|"released"}
//        answers whether the program holds the shortcut (and got the event)
//   {"op":"hotkey.take","shortcut":…,"taken":bool}   another application takes or frees it
//   {"op":"tray.choose","item":"pause"}              answers whether the item was in the menu
//        ("id" names the item too, for a caller that does not number requests)
//   {"op":"tray.click"}                               answers whether the menu opened
//   {"op":"tray.describe"}                            answers {"icon":…,"items":[…]}
//   {"op":"permissions.set","paste":bool?,"keys":bool?}
//   {"op":"opener.opened"}                            answers the addresses opened so far, oldest first
//   {"op":"screens.set","displays":[{name,x,y,width,height,scale,work_x,…}],"primary":n|null}
//   {"op":"screens.pointer","x":…,"y":…}
// Shortcut texts are read by the program's own grammar, handed in as
// `parse`, so the driver writes them as the settings page does.
//
// Thread safety: call once, before the shell runs.

#include <functional>
#include <optional>
#include <string_view>

#include "desktop/platform/hotkeys.h"
#include "desktop/platform/standin/standin_platform.h"
#include "desktop/platform/standin/standin_shell.h"

namespace tavo {

using ShortcutParser = std::function<std::optional<Shortcut>(std::string_view text)>;

void add_ui_controls(StandinShell& shell, const StandinPlatform& standin, ShortcutParser parse);

}  // namespace tavo
