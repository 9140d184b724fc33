#pragma once
// The guard card: a small floating window (label "guard", page
// "guard.html") that asks once more before a risky paste held back by the
// paste-key tap goes into a terminal. It sits next to the text caret, or
// near the focused window when no caret can be found, and never takes the
// keyboard from the terminal (its window cannot become key).
//
// The pending guard in AppState is the one source of truth; the card only
// fills its line, anchor and precise fields, tells the page
// ("tavo://guard"), and is shown when the page has measured itself
// (place_guard). The window is built with the first card and kept; later
// cards hide and show it again.
//
// Each card has an expiry thread that forgets it after 15 seconds unless a
// newer card replaced it or it was answered (the ids differ then).
//
// Thread safety: show_guard and place_guard are main-thread only;
// post_show_guard and hide_guard may be called from any thread (the window
// work is posted to the main loop, not waited for); expire_guard runs on its
// own thread. The pure functions are thread-safe. No function holds the
// pending guard's lock while it takes another part's lock.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/state/app_state_records.h"
#include "desktop/ui/panel.h"
#include "desktop/ui/ui_app.h"
#include "desktop/platform/permissions.h"
#include "desktop/platform/windows.h"

namespace tavo {

inline constexpr std::string_view kGuardLabel = "guard";
inline constexpr std::string_view kGuardEvent = "tavo://guard";
inline constexpr double kCardWidth = 340;
inline constexpr double kCardMinHeight = 100;
inline constexpr double kCardMaxHeight = 320;
inline constexpr std::int64_t kGuardLifetimeMs = 15'000;
inline constexpr std::size_t kGuardLineChars = 80;

// {"app", "run_dialog", "address_bar", "command", "reason", "hidden",
// "line", "precise"}: what the guard page shows, in that order.
nlohmann::ordered_json guard_view_json(const PendingGuard& guard);

// The first line of `text` (split at LF) that is not blank once trimmed,
// trimmed, cut to 80 characters with "…" added; "" when there is none.
std::string guard_line(std::string_view text);

// The line the card shows for the pasteboard's `text`: a secret never shows
// in the clear, so a concealed copy, or (with `detect_secrets`) a text the
// secret detector recognises, shows the same mask as its panel row.
std::string card_line(std::string_view text, bool concealed, bool detect_secrets);

// How the card window is built: hidden, 340 x 100, undecorated,
// transparent, fixed size, always on top, on every Space, never focused,
// without the shell's shadow, with the configured appearance.
WindowSpec guard_window_spec(std::optional<std::string> theme);

// Where the card points: the caret (the selected text's bounds, when their
// height is positive), else the focused window, else nowhere.
GuardAnchor find_guard_anchor(Accessibility& accessibility);

// The screen rectangle for a point: the first that holds it, else the only
// one, else the nearest (the earlier one on a tie); none without screens.
std::optional<ScreenRect> pick_screen(std::span<const ScreenRect> screens, double x, double y);

// The card's top-left corner and height in top-left points for a page that
// measured `height`, and whether it went above the caret.
struct CardPlacement {
  double x = 0;
  double y = 0;
  double height = 0;
  bool above = false;
  bool operator==(const CardPlacement&) const = default;
};
CardPlacement card_placement(const GuardAnchor& anchor, double height, std::span<const ScreenRect> screens);

// Builds the card window when it is missing, finds the anchor, fills the
// pending guard (anchor, precise, line), announces it with "tavo://guard"
// and starts its expiry thread. Does nothing when no guard is pending any
// more or the window cannot be built. Main thread.
void show_guard(const UiApp& app);
// Posts show_guard to the main loop without waiting.
void post_show_guard(const UiApp& app);

// Hides the card window when it exists (on the main loop when called
// elsewhere). The window and its page stay loaded.
void hide_guard(const UiApp& app);

// The expiry thread's body: sleeps 15 seconds, then forgets the pending
// guard and hides the card when that guard is still the one with `id`.
void expire_guard(const UiApp& app, std::int64_t id);

// Sizes and places the card for the page's measured `height`, shows it in
// front without activating the program, and answers whether it went above
// the caret. False when the window or the pending guard is missing.
bool place_guard(const UiApp& app, double height);

}  // namespace tavo
