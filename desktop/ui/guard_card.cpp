/*
 * Builds, fills and places the guard card, a borderless, always-on-top window shown while a paste
 * is held back. show_guard takes settings from the config, creates the window on first use, and
 * finds an anchor: the caret, else the focused window. It builds a one-line, possibly masked
 * preview of the pasteboard text, stores anchor and line in the pending guard under its lock,
 * sends the view to the page, and starts a detached thread that clears that guard after
 * kGuardLifetimeMs. The page then calls place_guard with its height; card_placement computes a
 * top-down position, and place_guard flips it into the window system's bottom-up frame.
 */
#include "desktop/ui/guard_card.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/guard/verdict.h"
#include "core/search/clip_view.h"
#include "core/secrets.h"
#include "core/text.h"
#include "desktop/state/log.h"
#include "desktop/ui/navigation.h"
#include "desktop/ui/windows.h"
#include "desktop/platform/native_windows.h"
#include "desktop/platform/pasteboard.h"

namespace tavo {
namespace {

using json = nlohmann::ordered_json;

// The card keeps this far from a screen's edges, and from the caret.
constexpr double kScreenInset = 8;
constexpr double kCaretGap = 4;
// The card's left edge sits this far left of the caret.
constexpr double kCaretLeft = 28;
// Gap between the card's bottom and the bottom of the anchor window or screen.
constexpr double kAboveWindowBottom = 24;

bool contains(const ScreenRect& r, double x, double y) {
  // Half-open on both axes, so a point on a right or bottom edge belongs to the neighbouring
  // screen.
  return r.x <= x && x < static_cast<double>(r.x) + r.width && r.y <= y && y < static_cast<double>(r.y) + r.height;
}

// Distance along one axis from `v` to the span [lo, lo + size): 0 inside it.
double axis_distance(double v, double lo, double size) {
  if (v < lo) return lo - v;
  if (v >= lo + size) return v - (lo + size);
  return 0;
}

// The main display's height in points: the window system's frames count y
// upwards from its bottom edge. 0 without any display.
double main_display_height(Screens& screens, std::span<const ScreenRect> rects) {
  // Uses the primary display when one is reported; otherwise the first rect, which need not be the
  // main display.
  if (auto main = screens.primary_display(); main && *main) {
    const Display one[1] = {**main};
    return screen_rects(one).front().height;
  }
  return rects.empty() ? 0 : rects.front().height;
}

bool has_concealed_marker(Pasteboard& pasteboard) {
  const auto types = pasteboard.types();
  return types && std::ranges::find(*types, kPasteboardConcealed) != types->end();
}

}  // namespace

json guard_view_json(const PendingGuard& guard) {
  json out = json::object();
  // A missing app becomes JSON null rather than an absent key, so the page always receives every
  // key.
  out["app"] = guard.app ? json(*guard.app) : json(nullptr);
  out["run_dialog"] = guard.run_dialog;
  out["address_bar"] = guard.address_bar;
  out["command"] = guard.command;
  const auto reason = serialize_guard_reason(guard.reason);
  // A reason that does not serialise is sent as null.
  out["reason"] = reason ? json(std::string(*reason)) : json(nullptr);
  out["hidden"] = guard.hidden;
  out["line"] = guard.line;
  out["precise"] = guard.precise;
  return out;
}

std::string guard_line(std::string_view text) {
  std::size_t start = 0;
  // The <= lets the segment after a final newline be visited. Example: "\n  ls -la\n" skips the
  // empty first line and returns "ls -la"; empty text returns "".
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text::trim(text.substr(start, end - start));
    if (!line.empty()) return text::cut_with_ellipsis(line, kGuardLineChars);
    start = end + 1;
  }
  return "";
}

std::string card_line(std::string_view text, bool concealed, bool detect_secrets) {
  // A concealed item is masked whatever the setting, and masking happens before the line is
  // picked.
  if (concealed) return guard_line(search::mask_secret(SecretKind::Concealed, text));
  if (detect_secrets) {
    if (const std::uint8_t kind = detect_secret(text); kind != kNoSecret) {
      return guard_line(search::mask_secret(static_cast<SecretKind>(kind), text));
    }
  }
  return guard_line(text);
}

WindowSpec guard_window_spec(std::optional<std::string> theme) {
  WindowSpec spec;
  spec.label = std::string(kGuardLabel);
  spec.page = "guard.html";
  spec.title = "Tavo";  // never shown
  spec.width = kCardWidth;
  spec.height = kCardMinHeight;
  spec.resizable = false;
  spec.visible = false;
  spec.focused = false;
  spec.decorations = false;
  spec.transparent = true;
  spec.always_on_top = true;
  spec.visible_on_all_workspaces = true;
  spec.skip_taskbar = true;
  spec.shadow = false;
  spec.theme = std::move(theme);
  spec.allow_navigation = is_app_url;
  spec.deny_new_windows = true;
  return spec;
}

GuardAnchor find_guard_anchor(Accessibility& accessibility) {
  // A caret of zero height counts as none and falls back to the focused window. With neither, the
  // default anchor is used.
  if (const auto caret = accessibility.selected_text_bounds(); caret && caret->height > 0) {
    return GuardAnchor{GuardAnchor::Kind::Caret, caret->x, caret->y, caret->width, caret->height};
  }
  if (const auto window = accessibility.focused_window_frame()) {
    return GuardAnchor{GuardAnchor::Kind::Window, window->x, window->y, window->width, window->height};
  }
  return GuardAnchor{};
}

std::optional<ScreenRect> pick_screen(std::span<const ScreenRect> screens, double x, double y) {
  if (screens.empty()) return std::nullopt;
  for (const ScreenRect& r : screens) {
    // The first screen in list order that contains the point wins.
    if (contains(r, x, y)) return r;
  }
  // With a single screen, it is used even when the point lies off it.
  if (screens.size() == 1) return screens.front();
  std::optional<ScreenRect> best;
  double best_distance = 0;
  for (const ScreenRect& r : screens) {
    const double dx = axis_distance(x, r.x, r.width);
    const double dy = axis_distance(y, r.y, r.height);
    // Squared distance is enough to compare screens; the strict < keeps the earlier screen on a
    // tie.
    const double d = dx * dx + dy * dy;
    if (!best || d < best_distance) {
      best = r;
      best_distance = d;
    }
  }
  return best;
}

CardPlacement card_placement(const GuardAnchor& anchor, double height, std::span<const ScreenRect> screens) {
  CardPlacement out;
  // NaN or infinite heights give the maximum height; any other value is clamped into [min, max].
  out.height = std::isfinite(height) ? std::clamp(height, kCardMinHeight, kCardMaxHeight) : kCardMaxHeight;
  const double h = out.height;
  double ref_x = 0;
  double ref_y = 0;
  switch (anchor.kind) {
    case GuardAnchor::Kind::Window:
      // Coordinates run top-down here: the card is centred on the window, with its bottom
      // kAboveWindowBottom above the window's bottom.
      out.x = anchor.x + anchor.width / 2 - kCardWidth / 2;
      out.y = anchor.y + anchor.height - h - kAboveWindowBottom;
      ref_x = anchor.x + anchor.width / 2;
      ref_y = anchor.y + anchor.height / 2;
      break;
    case GuardAnchor::Kind::None: {
      if (screens.empty()) return out;  // (0, 0), nothing to keep it on
      const ScreenRect& first = screens.front();
      out.x = first.x + (first.width - kCardWidth) / 2;
      out.y = first.y + first.height - h - kAboveWindowBottom;
      // The first screen's own origin is used, so the clamp below keeps the card on that screen.
      ref_x = first.x;
      ref_y = first.y;
      break;
    }
    case GuardAnchor::Kind::Caret: {
      const double below = anchor.y + anchor.height + kCaretGap;
      out.y = below;
      if (const auto screen = pick_screen(screens, anchor.x, anchor.y)) {
        const double bottom = static_cast<double>(screen->y) + screen->height - kScreenInset;
        // Flips above when the card would cross the caret screen's inset bottom. With caret y=820,
        // height 20 and card height 120: below=844, 844+120 > 900-8, so y=820-120-4=696.
        if (bottom < below + h) {
          out.y = anchor.y - h - kCaretGap;
          out.above = true;
        }
      }
      out.x = anchor.x - kCaretLeft;
      ref_x = anchor.x;
      ref_y = anchor.y;
      break;
    }
  }
  if (const auto screen = pick_screen(screens, ref_x, ref_y)) {
    const double lo_x = screen->x + kScreenInset;
    // max() pins a screen narrower than the card plus insets to the left inset instead of
    // inverting the clamp range.
    const double hi_x = std::max(lo_x, screen->x + screen->width - kCardWidth - kScreenInset);
    const double lo_y = screen->y + kScreenInset;
    const double hi_y = std::max(lo_y, screen->y + screen->height - h - kScreenInset);
    out.x = std::clamp(out.x, lo_x, hi_x);
    out.y = std::clamp(out.y, lo_y, hi_y);
  }
  return out;
}

void show_guard(const UiApp& app) {
  WindowService& windows = *app.platform.windows;
  const std::shared_ptr<AppState> state = app.state();
  bool detect_secrets = true;
  Theme theme = Theme::System;
  {
    // Copies the two settings and releases the config lock before any window work.
    auto config = state->config.lock();
    detect_secrets = config->capture.detect_secrets;
    theme = config->theme;
  }
  if (!windows.exists(kGuardLabel)) {
    if (auto made = windows.create(guard_window_spec(window_theme(theme))); !made) {
      log_message("could not build the guard card: " + made.error().message);
      return;  // the paste stays held back, without a card
    }
    // The result is ignored; the card still works as a plain window.
    if (app.platform.native_windows) (void)app.platform.native_windows->become_card(kGuardLabel);
  }

  const GuardAnchor anchor =
      app.platform.accessibility ? find_guard_anchor(*app.platform.accessibility) : GuardAnchor{};
  // Read before the pending guard's lock is taken: the tap only tries that
  // lock, and lets a Command-V through while it is held.
  Pasteboard& pasteboard = *app.platform.pasteboard;
  // Without a string on the pasteboard the text is empty, so the line is empty.
  const std::string text = pasteboard.string_for_type(kPasteboardString).value_or("");
  const std::string line = card_line(text, has_concealed_marker(pasteboard), detect_secrets);

  json view;
  std::int64_t id = 0;
  {
    auto pending = state->pending_guard.lock();
    // The guard may have been cleared between the post and this run.
    if (!*pending) return;  // typed away or answered meanwhile
    PendingGuard& guard = **pending;
    guard.anchor = anchor;
    guard.precise = anchor.kind == GuardAnchor::Kind::Caret;
    guard.line = line;
    view = guard_view_json(guard);
    id = guard.id;
  }
  // Emitted after the pending lock is released.
  app.emit(kGuardEvent, view);

  try {
    // The id lets expire_guard leave a newer guard alone.
    std::thread([app, id] { expire_guard(app, id); }).detach();
  } catch (const std::system_error& e) {
    // The card then lasts until a key or an answer ends it.
    log_message(std::string("could not start the guard card's expiry: ") + e.what());
  }
}

// The post's result is ignored.
void post_show_guard(const UiApp& app) { (void)app.platform.main_loop->post([app] { show_guard(app); }); }

void hide_guard(const UiApp& app) {
  // Off the main thread, the call reposts itself and returns, so the window is only touched on the
  // main thread.
  if (!app.platform.main_loop->is_main_thread()) {
    (void)app.platform.main_loop->post([app] { hide_guard(app); });
    return;
  }
  if (app.platform.windows->exists(kGuardLabel)) (void)app.platform.windows->hide(kGuardLabel);
}

void expire_guard(const UiApp& app, std::int64_t id) {
  // This blocks the detached thread only.
  app.platform.clock->sleep_ms(kGuardLifetimeMs);
  const std::shared_ptr<AppState> state = app_state(*app.registry);
  // The state may already be gone, for example during shutdown.
  if (!state) return;
  {
    auto pending = state->pending_guard.lock();
    if (!*pending || (*pending)->id != id) return;  // replaced or answered
    // The guard is cleared before hiding, so a late place_guard finds nothing and returns false.
    pending->reset();
  }
  hide_guard(app);
}

// The result tells the page whether the card sits above the caret; it is false when there is no
// window or no pending guard.
bool place_guard(const UiApp& app, double height) {
  if (!app.platform.windows->exists(kGuardLabel)) return false;
  GuardAnchor anchor;
  {
    auto pending = app.state()->pending_guard.lock();
    if (!*pending) return false;
    anchor = (*pending)->anchor;
  }
  std::vector<ScreenRect> rects;
  double main_height = 0;
  if (app.platform.screens) {
    // If displays cannot be read, rects stay empty and the height falls back to the primary
    // display or 0.
    if (auto displays = app.platform.screens->displays()) rects = screen_rects(*displays);
    main_height = main_display_height(*app.platform.screens, rects);
  }
  const CardPlacement at = card_placement(anchor, height, rects);
  // Flips to the bottom-up frame: main height 900, y 100, height 120 give frame y 680.
  const NativeFrame frame{at.x, main_height - at.y - at.height, kCardWidth, at.height};
  // The native path takes the flipped frame; the fallback uses top-down coordinates and shows the
  // window itself.
  if (app.platform.native_windows) {
    (void)app.platform.native_windows->present_card(kGuardLabel, frame);
  } else {
    (void)app.platform.windows->set_frame(kGuardLabel, at.x, at.y, kCardWidth, at.height);
    (void)app.platform.windows->show(kGuardLabel);
  }
  return at.above;
}

}  // namespace tavo
