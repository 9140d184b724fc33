#pragma once
// The paste guard's questions about the application with the keyboard
// focus, put to the accessibility interface (each bounded by its 0.15-second
// time-out, so an application that does not answer gives nothing quickly).
//
// Thread safety: any thread.

#include <optional>
#include <string_view>

#include "desktop/platform/permissions.h"
#include "desktop/platform/workspace.h"

namespace tavo {

// The two Windows paste targets the guard knows by pseudo bundle identifier.
inline constexpr std::string_view kWindowsRunDialog = "windows-run-dialog";
inline constexpr std::string_view kWindowsAddressBar = "windows-explorer-address-bar";

// The application with the keyboard focus: its name and bundle identifier
// (each optional) and its process id. None when the focused application or
// its process id cannot be had, or no running application has that id.
std::optional<RunningApp> focused_app(Accessibility& accessibility, Workspace& workspace);

// The bundle is exactly one of the two Windows paste targets.
bool is_windows_context(std::string_view bundle);

}  // namespace tavo
