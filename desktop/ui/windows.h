#pragma once
// The settings window and the picture viewer, the configured theme on every
// window, and the window events the program answers.
//
// Settings (label "settings", page "settings.html#<tab>"): built on demand,
// brought forward when open; while it exists the program is a regular
// application with a Dock icon, and its destruction makes it an accessory
// again. Viewer (label "viewer", page "viewer.html"): built hidden by the
// first picture, then only shown and hidden; it sits centred in the work
// area of the display that holds the panel, never takes keyboard focus,
// and closes whenever the panel hides.
//
// Thread safety: the window work runs on the main thread; called from any
// other thread, open_settings_window, close_viewer and apply_theme hand it
// to the main loop, and show_viewer does its window part there and answers
// through `done` from the main thread. The sizing functions are pure.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/state/app_state_records.h"
#include "desktop/state/config.h"
#include "desktop/ui/ui_app.h"
#include "desktop/platform/screens.h"
#include "desktop/platform/windows.h"

namespace tavo {

inline constexpr std::string_view kSettingsLabel = "settings";
inline constexpr std::string_view kViewerLabel = "viewer";
inline constexpr double kSettingsWidth = 760;
inline constexpr double kSettingsHeight = 580;
inline constexpr std::string_view kNoScreenError = "no screen";
// NSWindowToolbarStyleUnified.
inline constexpr int kUnifiedToolbarStyle = 3;
// The first AppKit with the glass material.
inline constexpr double kGlassAppKitVersion = 2685;

// Hides the panel, makes the program a regular application, then brings
// the settings window forward (sending "tavo://settings-tab" with `tab`
// first when one is given) or builds it on "settings.html#<tab>". A window
// that cannot be built is logged as "could not open settings: {}".
void open_settings_window(const UiApp& app, std::optional<std::string> tab);

// The "viewer" window, built hidden when it does not exist yet.
std::expected<void, PlatformError> open_viewer_window(const UiApp& app);

// Shows the picture of clip `id` in the viewer. `done` gets nothing, or the
// error text for the page: the NotFound message of the id (missing,
// expired or no picture), "no screen", or the shell's text when the viewer
// cannot be built (the picture stays in the slot).
void show_viewer(const UiApp& app, std::int64_t id,
                 std::function<void(std::expected<void, std::string>)> done);

// Empties the viewer's picture slot and hides the viewer when it exists.
void close_viewer(const UiApp& app);

// {"id", "width", "height", "bytes", "key"}: the payload of "tavo://viewer".
nlohmann::ordered_json answer_viewer_picture(const ViewerPicture& picture);

// Sets every window's appearance: light, dark, or none (follow the system).
void apply_theme(const UiApp& app, Theme theme);
// The appearance a window is built with for `theme`.
std::optional<std::string> window_theme(Theme theme);

// What the program does on a window event: the panel's loss of focus hides
// it and closes the viewer; the settings window's destruction ends the Dock
// icon. Main thread.
void on_window_event(const UiApp& app, std::string_view label, WindowEvent event);

// The viewer's size and position in points for a `width` x `height` pixel
// picture on a display with scale `scale` and the work area `work` (all
// physical pixels): never enlarged, at least 440 wide, 44 added for the
// bar, no larger than the work area, centred in it.
struct ViewerFrame {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ViewerFrame&) const = default;
};
ViewerFrame viewer_frame(std::uint32_t width, std::uint32_t height, const Display& display);

// The display a window frame (points) lies on most, by area; nothing when
// it overlaps none.
std::optional<std::size_t> display_of_frame(std::span<const Display> displays, double x, double y, double width,
                                            double height);

}  // namespace tavo
