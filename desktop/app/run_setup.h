#pragma once
// The setup hook: the accessory application, the folders, configuration
// and history (setup.h), then the shortcuts, the application state, the
// panel window, the theme, the menu-bar icon, the background threads
// (run_threads.h), the non-activating panel and the start decisions (the
// settings window when the history shortcut is not held, the menu-bar icon
// failed or the previous run crashed; the permission prompt once). A
// failure that leaves the program without its folders, history or panel
// ends it with the start-up failure alert and exit status 1.
//
// Not yet part of it: the renewal of launch at login, the paste guard's key
// tap and the update threads, whose services do not exist yet.
//
// Thread safety: runs once, on the main thread, before the loop delivers
// any event.

#include "desktop/app/run.h"
#include "desktop/ui/ui_app.h"

namespace tavo {

void setup(const App& app);

// The application handle of the windows, menu and shortcuts, with the
// program's hooks into the neighbouring code that exists.
UiApp program_ui(const App& app);

}  // namespace tavo
