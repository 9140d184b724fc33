#pragma once
// Windows with a web view. Each window has a unique label ("popup",
// "settings", "guard", "viewer") and shows one of the program's own pages.
// The program builds, shows, hides and closes them; the window system tells
// it about focus, moves, resizes, closing and the appearance through the
// event hook.
//
// Thread safety: every operation that changes a window is main-thread only
// (called elsewhere it fails); the queries (exists, info, labels) may be
// called from any thread. The event hook is called on the main thread.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/platform/error.h"

namespace tavo {

// A navigation target as the web view parses it: scheme and host
// lower-cased; the port only when the address names one.
struct NavigationUrl {
  std::string scheme;
  std::string host;
  std::optional<int> port;
  std::string path;  // the rest, not examined by the guard
};

struct WindowSpec {
  std::string label;
  // A page of the program, relative to its page origin: "index.html",
  // "settings.html#general".
  std::string page;
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> x;  // points, top-left origin; unset: the system's choice
  std::optional<double> y;
  bool center = false;
  bool resizable = true;
  bool visible = true;
  bool focused = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool shadow = true;
  // "light" or "dark" forces the appearance; none follows the system.
  std::optional<std::string> theme;
  // Asked before every navigation of the web view; false refuses it. Unset
  // allows every navigation (no window of the program leaves it unset).
  std::function<bool(const NavigationUrl&)> allow_navigation;
  // When true, a page's request for a new window is refused.
  bool deny_new_windows = true;
};

struct WindowInfo {
  std::string label;
  std::string page;
  std::string title;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool visible = false;
  bool focused = false;
  std::optional<std::string> theme;
};

enum class WindowEvent {
  kFocused,
  kBlurred,        // lost keyboard focus
  kMoved,
  kResized,
  kCloseRequested,
  kDestroyed,
  kThemeChanged,
};

class WindowService {
 public:
  using EventHook = std::function<void(std::string_view label, WindowEvent event)>;

  virtual ~WindowService() = default;

  // Builds the window and loads its page. Fails when the label is in use.
  virtual std::expected<void, PlatformError> create(const WindowSpec& spec) = 0;

  virtual bool exists(std::string_view label) const = 0;
  virtual std::optional<WindowInfo> info(std::string_view label) const = 0;
  virtual std::vector<std::string> labels() const = 0;

  virtual std::expected<void, PlatformError> show(std::string_view label) = 0;
  virtual std::expected<void, PlatformError> hide(std::string_view label) = 0;
  // Brings the window forward and gives it keyboard focus.
  virtual std::expected<void, PlatformError> focus(std::string_view label) = 0;
  // Destroys the window and its web view.
  virtual std::expected<void, PlatformError> close(std::string_view label) = 0;
  virtual std::expected<void, PlatformError> set_title(std::string_view label, std::string_view title) = 0;
  virtual std::expected<void, PlatformError> set_theme(std::string_view label,
                                                       std::optional<std::string> theme) = 0;
  virtual std::expected<void, PlatformError> set_frame(std::string_view label, double x, double y, double width,
                                                       double height) = 0;
  // Loads another page of the program (subject to the navigation guard).
  virtual std::expected<void, PlatformError> navigate(std::string_view label, std::string_view page) = 0;
  // Lets the user move the window by the pointer from now until release.
  virtual std::expected<void, PlatformError> start_dragging(std::string_view label) = 0;

  // One hook; a later call replaces it.
  virtual void set_event_hook(EventHook hook) = 0;
};

}  // namespace tavo
