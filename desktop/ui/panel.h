#pragma once
// The panel: the floating history window (label "popup", page "index.html")
// that the history shortcut and the menu's "Open history" bring up over
// whatever the user is doing. It is a non-activating panel, so typing in it
// leaves the frontmost position to the application the user was working
// in; that application is remembered as the paste target at each showing.
// The panel opens on the display under the pointer, centred, its top a
// quarter of the free height down.
//
// Thread safety: show_popup and make_panel run on the main thread.
// hide_popup and request_quit may be called from any thread (window work is
// handed to the main loop). screen_rects and panel_position are pure.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "desktop/state/app_context.h"
#include "desktop/ui/ui_app.h"
#include "desktop/platform/native_windows.h"
#include "desktop/platform/screens.h"

namespace tavo {

inline constexpr std::string_view kPanelLabel = "popup";
inline constexpr std::int64_t kPanelUpdateCheckSecs = 3600;

// One display in its own logical points, top-left-origin desktop space.
struct ScreenRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;   // never negative
  std::int32_t height = 0;  // never negative
  bool operator==(const ScreenRect&) const = default;
};

// Each display's full frame divided by its own scale factor (1.0 unless
// finite and positive), each value rounded half away from zero and
// saturated to 32 bits (not-a-number gives 0); same order.
std::vector<ScreenRect> screen_rects(std::span<const Display> displays);

struct PanelPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PanelPoint&) const = default;
};

// Where the panel goes, in points: on the first rectangle containing the
// pointer (physical pixels divided by the primary display's scale
// `primary_scale`), centred horizontally, its top a quarter of the free
// height below the display's top (negative free height puts it above).
// `outer_width`/`outer_height` are the panel's physical size and
// `panel_scale` its scale factor. Nothing when no rectangle holds the
// pointer.
std::optional<PanelPoint> panel_position(std::span<const ScreenRect> rects, double primary_scale,
                                         PhysicalPoint pointer, double outer_width, double outer_height,
                                         double panel_scale);

// The material behind the panel's page from its window effects: the first
// glass effect of the list where the system has glass (AppKit
// kGlassAppKitVersion and later), else the first visual-effect material
// (popover); the effects' corner radius, and a material that stays lit when
// their state is active. Effects of other platforms have no effect.
NativeWindowStyle panel_effect_style(const WindowEffects& effects, double appkit_version);

// Applies the panel's window effects once its window exists. Does nothing
// when the native window cannot be had.
void apply_panel_effects(const UiApp& app, const WindowEffects& effects);

// Turns the panel's window into the non-activating panel; idempotent. Does
// nothing when the native window cannot be had.
void make_panel(const UiApp& app);

// Toggles the panel: hides it when visible; otherwise records the paste
// target, places it under the pointer, shows it, finishes it natively,
// emits "tavo://shown" (payload null) and lets an hourly update check run.
void show_popup(const UiApp& app);

// Hides the panel (when it exists), then closes the viewer.
void hide_popup(const UiApp& app);

// Asks the event loop to end with status 0; when the request cannot be
// delivered, ends the process at once with status 0.
void request_quit(const UiApp& app);

}  // namespace tavo
