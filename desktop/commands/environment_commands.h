#pragma once
// What the pages ask of the system about its look and its applications.
// None changes anything.
//   appearance_env   {"glass": the system is version 26 or later,
//                    "reduce_transparency": the user's accessibility setting}
//   running_apps     [{"bundle", "name"}] of the running applications that
//                    have a Dock icon and a bundle identifier, by their
//                    lower-cased names (unnamed ones first, then in the
//                    system's order); an unnamed one is named by its bundle
//   describe_apps    {bundles}: one {"bundle", "name"} per element, in order;
//                    the installed application's display name without
//                    ".app", or the element itself when none is installed
//   paste_sources    (task) [{"id", "name", "kind"}]: the installed macOS
//                    applications of the paste guard's source catalogue that
//                    the user did not remove, in catalogue order, then each
//                    application the user added (kind null), as stored
//
// Only paste_sources takes a lock, the configuration's, while it copies
// the user's choices. The workspace is asked afresh on every call.

#include <optional>
#include <string>
#include <string_view>

#include "desktop/commands/dispatcher.h"
#include "desktop/platform/request.h"
#include "desktop/platform/workspace.h"

namespace tavo {

void handle_appearance_env(const CommandApp& app, Request request);
void handle_running_apps(const CommandApp& app, Request request);
void handle_describe_apps(const CommandApp& app, Request request);
void handle_paste_sources(const CommandApp& app, Request request);

// The name the Finder shows for the installed application with `bundle`,
// less a final ".app"; nothing when no such application is installed.
std::optional<std::string> app_display_name(Workspace& workspace, std::string_view bundle);

}  // namespace tavo
