#pragma once
// The control operations through which the page driver (a person or a
// browser test) plays the parts of macOS around the settings: launch at
// login, the opener, the running applications and the appearance, plus a
// failure of any stand-in operation on demand:
//   {"op":"login_items.describe"}                 answers {"enabled": bool, "path": text|null}
//   {"op":"login_items.set","enabled":bool}       the user switches it in System Settings
//   {"op":"opener.opened"}                        answers [{"how","target"}, …], oldest first
//   {"op":"workspace.running","apps":[{"name"?,"bundle"?,"pid","policy"?}]}
//        replaces the running applications, in the system's order; policy is
//        "regular" (the default), "accessory" or "prohibited"
//   {"op":"workspace.uninstall","bundle":…}
//   {"op":"workspace.appearance","reduce_transparency":bool?,"os_version":[major,minor,patch]?}
//   {"op":"standin.fail","operation":"login_items.enable","times":n?}
//        the next n calls of that operation fail (every call without n)
//   {"op":"standin.heal","operation":…}          they succeed again
//
// Thread safety: call once, before the shell runs.

#include "desktop/platform/standin/standin_platform.h"
#include "desktop/platform/standin/standin_shell.h"

namespace tavo {

void add_system_controls(StandinShell& shell, const StandinPlatform& standin);

}  // namespace tavo
