/*
 * Builds and styles the settings and viewer windows through the platform's window service, sets
 * themes, answers window events and computes viewer geometry. Entry points that touch windows run
 * on the main thread: on_main either lets the caller go on or posts the same call, which then
 * finds itself on the main thread. show_viewer instead looks up the clip on the calling thread and
 * posts only the window part. The viewer's picture lives in the AppState's viewer slot: it is
 * written before the window is built and emptied by close_viewer. Native styling, the toolbar and
 * the all-spaces behaviour are applied only when native windows are present.
 */
#include "desktop/ui/windows.h"

#include <cmath>
#include <utility>

#include "core/vault.h"
#include "desktop/state/log.h"
#include "desktop/ui/navigation.h"
#include "desktop/ui/panel.h"
#include "desktop/platform/native_windows.h"

namespace tavo {

namespace {

// Runs `work` on the main thread: at once there, else posted (a loop that
// has ended drops it, as the shell would drop the request).
template <class F>
bool on_main(const UiApp& app, F&& work) {
  // True means the caller goes on at once. False means `work` was posted and the caller must
  // return without doing anything.
  if (app.platform.main_loop->is_main_thread()) return true;
  (void)app.platform.main_loop->post(std::forward<F>(work));
  return false;
}

// The configured theme as windows are built with it; the system's when the
// state is not registered yet.
std::optional<std::string> configured_theme(const UiApp& app) {
  // app_state, unlike app.state(), gives null before registration instead of panicking.
  const auto state = app_state(*app.registry);
  if (!state) return std::nullopt;
  const Theme theme = state->config.lock()->theme;
  return window_theme(theme);
}

// A fixed default name when no context is set.
std::string product_name(const UiApp& app) { return app.context ? app.context->product_name : "Tavo"; }

void install_settings_toolbar(const UiApp& app) {
  if (!app.platform.native_windows) return;
  (void)app.platform.native_windows->install_toolbar(kSettingsLabel, kUnifiedToolbarStyle);
}

void join_all_spaces(const UiApp& app) {
  if (!app.platform.native_windows) return;
  (void)app.platform.native_windows->add_collection_behavior(kViewerLabel, kAllSpacesBehavior);
}

// The main-thread half of show_viewer. It picks the display the panel overlaps most. A missing
// panel window, no screen service, a failed display query or a panel on no display each give "no
// screen" before the slot or any window is touched.
std::expected<void, std::string> show_viewer_window_part(const UiApp& app, const ViewerPicture& picture) {
  WindowService& windows = *app.platform.windows;
  const auto panel = windows.info(kPanelLabel);
  if (!panel || !app.platform.screens) return std::unexpected(std::string(kNoScreenError));
  const auto displays = app.platform.screens->displays();
  if (!displays) return std::unexpected(std::string(kNoScreenError));
  const auto on = display_of_frame(*displays, panel->x, panel->y, panel->width, panel->height);
  if (!on) return std::unexpected(std::string(kNoScreenError));
  const ViewerFrame frame = viewer_frame(picture.width, picture.height, (*displays)[*on]);

  // Written before the window is built, so a failed build still leaves the picture in the slot.
  app.state()->viewer_slot.replace(picture);
  if (auto built = open_viewer_window(app); !built) return std::unexpected(built.error().message);
  (void)windows.set_frame(kViewerLabel, frame.x, frame.y, frame.width, frame.height);
  app.emit_to(kViewerLabel, "tavo://viewer", answer_viewer_picture(picture));
  (void)windows.show(kViewerLabel);
  return {};
}

}  // namespace

// System maps to nothing, meaning follow the system; every other theme maps to its name.
std::optional<std::string> window_theme(Theme theme) {
  if (theme == Theme::System) return std::nullopt;
  return std::string(theme_name(theme));
}

void open_settings_window(const UiApp& app, std::optional<std::string> tab) {
  // The app handle and tab are captured by value, so the posted call does not depend on the
  // caller's objects.
  if (!on_main(app, [app, tab] { open_settings_window(app, tab); })) return;
  hide_popup(app);
  (void)app.shell->set_activation_policy(ActivationPolicy::Regular);
  WindowService& windows = *app.platform.windows;
  if (windows.exists(kSettingsLabel)) {
    // Only an explicit tab is sent to an existing window; without one the page keeps whatever tab
    // it shows.
    if (tab) app.emit_to(kSettingsLabel, "tavo://settings-tab", *tab);
    (void)windows.show(kSettingsLabel);
    (void)windows.focus(kSettingsLabel);
    return;
  }
  WindowSpec spec;
  spec.label = std::string(kSettingsLabel);
  // Without a tab the page is "settings.html#", with an empty fragment.
  spec.page = "settings.html#" + tab.value_or("");
  spec.title = product_name(app);
  spec.width = kSettingsWidth;
  spec.height = kSettingsHeight;
  spec.center = true;
  spec.resizable = false;
  spec.transparent = true;
  spec.theme = configured_theme(app);
  spec.allow_navigation = is_app_url;
  spec.deny_new_windows = true;
  // On failure the policy has already become Regular, and nothing here switches it back.
  if (auto made = windows.create(spec); !made) {
    log_message("could not open settings: " + made.error().message);
    return;
  }
  if (app.platform.native_windows) {
    (void)app.platform.native_windows->apply_style(
        kSettingsLabel, NativeWindowStyle{.material = WindowMaterial::kSidebar,
                                          .corner_radius = 0,
                                          .transparent_title_bar = true,
                                          .minimizable = false,
                                          .can_become_key = true});
  }
  (void)app.platform.main_loop->post([app] { install_settings_toolbar(app); });
  (void)windows.focus(kSettingsLabel);
}

// Returns success for an existing viewer without restyling it. A new one is built hidden,
// unfocused and without decorations, at 440 x 300; show_viewer later sets its real frame.
std::expected<void, PlatformError> open_viewer_window(const UiApp& app) {
  WindowService& windows = *app.platform.windows;
  if (windows.exists(kViewerLabel)) return {};
  WindowSpec spec;
  spec.label = std::string(kViewerLabel);
  spec.page = "viewer.html";
  spec.title = product_name(app);
  spec.width = 440;
  spec.height = 300;
  spec.resizable = false;
  spec.visible = false;
  spec.focused = false;
  spec.decorations = false;
  spec.transparent = true;
  spec.always_on_top = true;
  spec.visible_on_all_workspaces = true;
  spec.shadow = false;
  spec.theme = configured_theme(app);
  spec.allow_navigation = is_app_url;
  spec.deny_new_windows = true;
  // A creation error goes back to the caller unchanged, and no native style is applied.
  if (auto made = windows.create(spec); !made) return made;
  if (app.platform.native_windows) {
    NativeWindows& native = *app.platform.native_windows;
    // Glass when the reported AppKit version is at least kGlassAppKitVersion, otherwise popover; a
    // reported 2600, for example, gives popover.
    const WindowMaterial material =
        native.appkit_version() >= kGlassAppKitVersion ? WindowMaterial::kGlass : WindowMaterial::kPopover;
    (void)native.apply_style(kViewerLabel, NativeWindowStyle{.material = material,
                                                             .corner_radius = 16,
                                                             .transparent_title_bar = false,
                                                             .minimizable = false,
                                                             .can_become_key = false});
  }
  (void)app.platform.main_loop->post([app] { join_all_spaces(app); });
  return {};
}

void show_viewer(const UiApp& app, std::int64_t id, std::function<void(std::expected<void, std::string>)> done) {
  std::optional<ViewerPicture> picture;
  {
    // Scoped, so the state and the history lock are released before any window work or `done`
    // runs.
    const auto state = app.state();
    const std::int64_t now = app.platform.clock->now_ms();
    auto engine = state->history_engine.lock();
    for (const Clip& clip : engine->clips) {
      // The first clip with the id decides. If that clip has expired or has no image, `picture`
      // stays empty and the answer is the same NotFound as for a missing id.
      if (clip.id != id) continue;
      if (is_alive(clip, now) && clip.image) {
        const ImageMeta& image = *clip.image;
        // The key sent to the page is the short form of the image hash.
        picture = ViewerPicture{id, image.width, image.height, image.bytes, short_id(image.hash)};
      }
      break;
    }
  }
  if (!picture) {
    done(std::unexpected(HistoryError::not_found(id).message()));
    return;
  }
  auto work = [app, picture = std::move(*picture), done = std::move(done)]() mutable {
    done(show_viewer_window_part(app, picture));
  };
  // Unlike on_main, show_viewer is not called again: the lookup is already done on this thread, so
  // only the window part moves to the main loop.
  if (app.platform.main_loop->is_main_thread()) {
    work();
  } else {
    (void)app.platform.main_loop->post(std::move(work));
  }
}

void close_viewer(const UiApp& app) {
  if (!on_main(app, [app] { close_viewer(app); })) return;
  // Works before registration too. The slot is emptied even when no viewer window exists.
  if (const auto state = app_state(*app.registry)) state->viewer_slot.lock()->reset();
  if (app.platform.windows->exists(kViewerLabel)) (void)app.platform.windows->hide(kViewerLabel);
}

nlohmann::ordered_json answer_viewer_picture(const ViewerPicture& picture) {
  // ordered_json keeps this key order in the dumped payload.
  return nlohmann::ordered_json{{"id", picture.id},
                                {"width", picture.width},
                                {"height", picture.height},
                                {"bytes", picture.bytes},
                                {"key", picture.key}};
}

void apply_theme(const UiApp& app, Theme theme) {
  if (!on_main(app, [app, theme] { apply_theme(app, theme); })) return;
  // Covers every window the service lists, hidden ones included; a failure on one label does not
  // stop the others.
  for (const std::string& label : app.platform.windows->labels()) {
    (void)app.platform.windows->set_theme(label, window_theme(theme));
  }
}

// Only these two cases are answered. Any other event is ignored, including the settings window
// losing focus.
void on_window_event(const UiApp& app, std::string_view label, WindowEvent event) {
  if (label == kPanelLabel && event == WindowEvent::kBlurred) {
    hide_popup(app);
  } else if (label == kSettingsLabel && event == WindowEvent::kDestroyed) {
    (void)app.shell->set_activation_policy(ActivationPolicy::Accessory);
  }
}

ViewerFrame viewer_frame(std::uint32_t width, std::uint32_t height, const Display& display) {
  // fmax/fmin pass over a NaN operand, which is what the rules below want
  // when the work area's size is not a number.
  const double s = display.scale;
  const double sp = s > 0 ? s : 1.0;
  // A zero side counts as 1 pixel. A 0 x 0 picture on a scale-1 display gives r = 1 and a height
  // of 1 + 44 = 45.
  const double pw = std::max<std::uint32_t>(width, 1) / sp;
  const double ph = std::max<std::uint32_t>(height, 1) / sp;
  const double mw = display.work_width / s;
  const double mh = display.work_height / s;
  // r is the largest scale that fits the picture inside the work area less 128 points across and
  // 172 down (each floored at 1 point). It is capped at 1, so the picture is never enlarged.
  const double r = std::fmin(std::fmin(std::fmax(mw - 128, 1) / pw, std::fmax(mh - 172, 1) / ph), 1.0);
  // The width is raised to 440 before being held to the work area below. A 400-point-wide work
  // area therefore ends at 400, not 440.
  double w = std::fmax(std::round(pw * r), 440);
  double h = std::round(ph * r) + 44;
  w = std::fmin(w, mw);
  h = std::fmin(h, mh);
  // Centred in the work area, offset by its origin in points. For a 16 x 16 picture on a 1920-wide
  // scale-1 area, x = (1920 − 440) / 2 = 740.
  const double x = std::round((mw - w) / 2 + display.work_x / s);
  const double y = std::round((mh - h) / 2 + display.work_y / s);
  return ViewerFrame{x, y, w, h};
}

// Compares the frame with the screen_rects of the displays. A strict greater-than means a tie
// keeps the earlier display.
std::optional<std::size_t> display_of_frame(std::span<const Display> displays, double x, double y, double width,
                                            double height) {
  const auto rects = screen_rects(displays);
  std::optional<std::size_t> best;
  double best_area = 0;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const ScreenRect& r = rects[i];
    // The overlap on each axis is the nearer right (or bottom) edge minus the farther left (or
    // top) edge. Zero, negative or NaN overlaps fail the check below and are skipped.
    const double w = std::fmin(x + width, static_cast<double>(r.x) + r.width) - std::fmax(x, r.x);
    const double h = std::fmin(y + height, static_cast<double>(r.y) + r.height) - std::fmax(y, r.y);
    if (!(w > 0 && h > 0)) continue;
    if (w * h > best_area) {
      best_area = w * h;
      best = i;
    }
  }
  return best;
}

}  // namespace tavo
