#pragma once
// Installing the pending update: one installation at a time (the
// `installing` flag), progress events "tavo://update-progress" with
// [bytes so far, total or null] after every received piece, and on success
// the relaunch of the replaced application. A failure clears `installing`,
// is logged as "update {version} not installed: {text}" and keeps the
// pending update, so the installation can be tried again.
//
// Thread safety: any thread (a task of the task runtime in the program).

#include <expected>
#include <string>
#include <string_view>

#include "desktop/updates/updates_app.h"

namespace tavo {

inline constexpr std::string_view kUpdateProgressEvent = "tavo://update-progress";
inline constexpr std::string_view kAlreadyInstalling = "an update is already being installed";
inline constexpr std::string_view kNoUpdate = "no update available";

// Nothing after the relaunch was asked for (on macOS it does not return),
// or the failure text.
std::expected<void, std::string> install_update(const UpdatesApp& app);

}  // namespace tavo
