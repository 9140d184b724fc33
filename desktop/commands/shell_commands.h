#pragma once
// The commands of the panel, the settings and viewer windows, quitting and
// the privacy permissions, over the windows' own code (desktop/app):
//   hide                   hides the panel (and the viewer); null
//   quit                   null, then the event loop ends with status 0
//   permissions            {"paste", "keys"}
//   request_permission     {permission: "paste" | "keys"}: asks once, later
//                          opens its System Settings pane; {"paste", "keys"}
//   request_accessibility  hides the panel, asks as for "paste"; whether held
//   open_settings (task)   {tab?}: the settings window (at that tab); null
//   show_viewer (task)     {id}: the picture clip in the viewer; null or the
//                          error text
//
// Thread safety: as handler.h; the task commands' window work is handed to
// the main loop by the windows' code.

#include "desktop/commands/dispatcher.h"
#include "desktop/platform/request.h"

namespace tavo {

void handle_hide(const CommandApp& app, Request request);
void handle_quit(const CommandApp& app, Request request);
void handle_permissions(const CommandApp& app, Request request);
void handle_request_permission(const CommandApp& app, Request request);
void handle_request_accessibility(const CommandApp& app, Request request);
void handle_open_settings(const CommandApp& app, Request request);
void handle_show_viewer(const CommandApp& app, Request request);

}  // namespace tavo
