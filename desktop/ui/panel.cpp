/*
 * Places, styles and toggles the floating panel, and ends the program. show_popup reads the
 * panel's window info, stores the frontmost application in the shared paste_target slot, moves the
 * window to a point computed by screen_rects and panel_position, then converts it natively through
 * make_panel. The saturating helpers keep every conversion from doubles and 64-bit sums inside 32
 * bits. hide_popup and request_quit hand their work to the main loop.
 */
#include "desktop/ui/panel.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/panic.h"
#include "desktop/state/history_close.h"
#include "desktop/ui/windows.h"
#include "desktop/platform/native_windows.h"
#include "desktop/platform/windows.h"

namespace tavo {

namespace {

constexpr std::int64_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();

// A display's x plus half its free width can pass 32 bits; this saturates instead of wrapping.
std::int32_t clamp32(std::int64_t v) { return static_cast<std::int32_t>(std::clamp(v, kMin32, kMax32)); }

// Rounds half away from zero into 32 bits, saturating; NaN gives 0.
std::int32_t round32(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  // The range is checked on the double first, because casting an out-of-range double to an integer
  // is undefined behaviour.
  if (r <= static_cast<double>(kMin32)) return static_cast<std::int32_t>(kMin32);
  if (r >= static_cast<double>(kMax32)) return static_cast<std::int32_t>(kMax32);
  return static_cast<std::int32_t>(r);
}

// std::abs of the minimum 32-bit value overflows, so that value maps to the maximum instead.
std::int32_t abs32(std::int32_t v) { return v == kMin32 ? static_cast<std::int32_t>(kMax32) : std::abs(v); }

// Zero, negative, infinite and NaN scales become 1.0, so a division by a scale never gives
// infinity or NaN.
double usable_scale(double s) { return std::isfinite(s) && s > 0 ? s : 1.0; }

// Records the application in front as the paste target, replacing any
// earlier one: none when nothing is in front or the program itself is.
void record_paste_target(const UiApp& app) {
  std::optional<PasteTarget> target;
  // The getpid check leaves no target when the program's own window is in front.
  if (auto front = app.platform.workspace->frontmost_app(); front && front->pid != ::getpid()) {
    target = PasteTarget{front->bundle, front->name, front->pid};
  }
  app.state()->paste_target.replace(std::move(target));
}

// Moves the panel under the pointer; leaves it where it was when any input
// is missing or the pointer is on no display.
void place_panel(const UiApp& app, const WindowInfo& panel) {
  if (!app.platform.screens) return;
  Screens& screens = *app.platform.screens;
  const auto pointer = screens.pointer_position();
  const auto displays = screens.displays();
  const auto primary = screens.primary_display();
  if (!pointer || !displays || !primary || !*primary) return;
  const auto rects = screen_rects(*displays);
  // The panel's scale is its display's; a panel on no display takes the
  // main display's.
  const auto on = display_of_frame(*displays, panel.x, panel.y, panel.width, panel.height);
  const double s = on ? (*displays)[*on].scale : (*primary)->scale;
  const double scale = usable_scale(s);
  // The window's size is in points; times the scale it is the physical size that panel_position
  // divides back, so 860 x 560 at scale 2 goes in as 1720 x 1120 and returns as 860 x 560.
  const auto at = panel_position(rects, (*primary)->scale, *pointer, panel.width * scale, panel.height * scale, s);
  if (!at) return;
  (void)app.platform.windows->set_frame(kPanelLabel, at->x, at->y, panel.width, panel.height);
}

}  // namespace

std::vector<ScreenRect> screen_rects(std::span<const Display> displays) {
  std::vector<ScreenRect> out;
  out.reserve(displays.size());
  for (const Display& d : displays) {
    const double s = usable_scale(d.scale);
    // abs32 makes a negative size positive: height -7 at scale 2 is -3.5, rounds to -4 and is
    // stored as 4.
    out.push_back(ScreenRect{round32(d.x / s), round32(d.y / s), abs32(round32(d.width / s)),
                             abs32(round32(d.height / s))});
  }
  return out;
}

std::optional<PanelPoint> panel_position(std::span<const ScreenRect> rects, double primary_scale,
                                         PhysicalPoint pointer, double outer_width, double outer_height,
                                         double panel_scale) {
  // Pixels become points in the primary display's space: (4000, 1000) at scale 2 is (2000, 500).
  const double px = pointer.x / primary_scale;
  const double py = pointer.y / primary_scale;
  const double s = usable_scale(panel_scale);
  const std::int64_t u = abs32(round32(outer_width / s));
  const std::int64_t v = abs32(round32(outer_height / s));
  // The first containing rectangle wins. On {1512, 0, 1920, 1080} an 860 x 560 panel lands at x
  // 1512 + 1060 / 2 = 2042 and y 520 / 4 = 130.
  for (const ScreenRect& r : rects) {
    // Half-open intervals, so a display's right or bottom edge belongs to its neighbour.
    const bool inside = static_cast<double>(r.x) <= px && px < static_cast<double>(r.x) + r.width &&
                        static_cast<double>(r.y) <= py && py < static_cast<double>(r.y) + r.height;
    if (!inside) continue;
    // 64-bit arithmetic; integer division truncates toward zero.
    return PanelPoint{clamp32(r.x + (r.width - u) / 2), clamp32(r.y + (r.height - v) / 4)};
  }
  return std::nullopt;
}

NativeWindowStyle panel_effect_style(const WindowEffects& effects, double appkit_version) {
  const auto has = [&](WindowEffect e) {
    return std::find(effects.effects.begin(), effects.effects.end(), e) != effects.effects.end();
  };
  WindowMaterial material = WindowMaterial::kNone;
  // Glass beats popover whatever their order in the list; acrylic alone gives no material.
  if (appkit_version >= kGlassAppKitVersion && has(WindowEffect::kGlassRegular)) material = WindowMaterial::kGlass;
  else if (has(WindowEffect::kPopover)) material = WindowMaterial::kPopover;
  return NativeWindowStyle{.material = material,
                           .corner_radius = effects.radius,
                           .transparent_title_bar = false,
                           .minimizable = false,
                           .can_become_key = true,
                           .stays_active = effects.state == EffectState::kActive};
}

void apply_panel_effects(const UiApp& app, const WindowEffects& effects) {
  if (!app.platform.native_windows) return;
  NativeWindows& native = *app.platform.native_windows;
  (void)native.apply_style(kPanelLabel, panel_effect_style(effects, native.appkit_version()));
}

void make_panel(const UiApp& app) {
  if (!app.platform.native_windows) return;
  NativeWindows& native = *app.platform.native_windows;
  const auto class_name = native.class_name(kPanelLabel);
  if (!class_name) return;
  if (class_name->empty()) panic("the panel's window object has no class");
  // Any other class, including one swapped back after an earlier conversion, is converted again.
  if (*class_name == kPanelClassName) return;
  (void)native.become_panel(kPanelLabel);
}

void show_popup(const UiApp& app) {
  WindowService& windows = *app.platform.windows;
  const auto panel = windows.info(kPanelLabel);
  if (!panel) return;
  // A visible panel is only hidden: no new paste target, event or update check.
  if (panel->visible) {
    (void)windows.hide(kPanelLabel);
    return;
  }
  // The target is read while the panel is still hidden.
  record_paste_target(app);
  place_panel(app, *panel);
  (void)windows.show(kPanelLabel);
  if (app.platform.native_windows) {
    // Runs at each showing, so a window whose class has changed becomes a panel again.
    make_panel(app);
    (void)app.platform.native_windows->finish_panel_showing(kPanelLabel);
  }
  app.emit("tavo://shown", nullptr);
  if (app.hooks.maybe_check_for_update) app.hooks.maybe_check_for_update(kPanelUpdateCheckSecs);
}

void hide_popup(const UiApp& app) {
  // Off the main thread the call re-posts itself with a copy of app and returns; the hiding waits
  // until the loop runs that task.
  if (!app.platform.main_loop->is_main_thread()) {
    (void)app.platform.main_loop->post([app] { hide_popup(app); });
    return;
  }
  if (app.platform.windows->exists(kPanelLabel)) (void)app.platform.windows->hide(kPanelLabel);
  // The viewer closes even when the panel window does not exist.
  close_viewer(app);
}

void request_quit(const UiApp& app) {
  if (app.platform.main_loop->request_exit(0)) return;
  // The loop cannot take the request: end here, with the history closed
  // as after the loop.
  if (const auto state = app_state(*app.registry)) (void)close_history(*state);
  // std::_Exit skips atexit handlers and static destructors, which is why the history is closed by
  // hand first.
  std::_Exit(0);
}

}  // namespace tavo
