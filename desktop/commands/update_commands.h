#pragma once
// The update commands of the panel and the settings window:
//   check_update (task)    the found update {"version","notes"} or null; fails
//                          with the check's text (logged as "update check
//                          failed: {}"), "an update is being installed"
//                          during an installation
//   update_status          {"update": found update or null, "installing"}
//   install_update (task)  never answers on success: the program restarts;
//                          fails with "an update is already being installed",
//                          "no update available" or the installer's text
//   open_download          opens the edition's disk image in the browser; null
//   update_notice          the update notice {"stage", "version", "reason"}
//   snooze_update_notice   puts the notice off for a day; the notice after it
//
// Thread safety: as handler.h.

#include "desktop/commands/dispatcher.h"
#include "desktop/platform/request.h"
#include "desktop/updates/updates_app.h"

namespace tavo {

// The update code's handle from the commands' one: the state, the platform,
// the context's settings, the shell's events and the opener hook.
UpdatesApp updates_app_of(const CommandApp& app);

void handle_check_update(const CommandApp& app, Request request);
void handle_update_status(const CommandApp& app, Request request);
void handle_install_update(const CommandApp& app, Request request);
void handle_open_download(const CommandApp& app, Request request);
void handle_update_notice(const CommandApp& app, Request request);
void handle_snooze_update_notice(const CommandApp& app, Request request);

}  // namespace tavo
