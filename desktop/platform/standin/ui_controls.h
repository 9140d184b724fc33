#pragma once
// The control operations through which the page driver (a person or a
// browser test) plays the parts of macOS that touch the shortcuts, the
// menu-bar icon, the permissions, the displays, the keyboard and the
// accessibility answers:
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
//   {"op":"keys.press","key_code":9,"modifiers":["command"],"autorepeat":bool?,"posted":bool?}
//        a key typed on the keyboard (or posted by a program); answers
//        whether a tap dropped it
//   {"op":"accessibility.set","app":{"pid":n,"name":…,"bundle":…}|null,
//        "window":{x,y,width,height}|null,"caret":{x,y,width,height}|null,
//        "unresponsive":bool}   the focused application (made a running
//        one), its focused window and its text caret, in top-left points;
//        each key only when given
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
