#pragma once
// The two privacy permissions the program needs, and the accessibility
// questions it asks about other applications.
//
// Permissions: accessibility (the paste keystroke into another
// application; AXIsProcessTrustedWithOptions) and input monitoring (the
// keyboard event taps; CGPreflightListenEventAccess and
// CGRequestListenEventAccess). The system shows its own prompt; a prompt
// that is still on screen has not changed the answers yet.
//
// Accessibility: which application has the keyboard focus, where its
// focused window is and where the selected text is, through the system-wide
// accessibility element. Every question is bounded by a 0.15-second
// messaging time-out, so an application that does not answer gives nothing
// quickly.
//
// Thread safety: every method of both may be called from any thread.

#include <cstdint>
#include <optional>

namespace tavo {

class Permissions {
 public:
  virtual ~Permissions() = default;

  // Whether the program is trusted for accessibility. With `prompt` the
  // system shows its permission prompt when it is not.
  virtual bool accessibility_trusted(bool prompt) = 0;

  // Whether the program may listen to keyboard events; never prompts.
  virtual bool input_monitoring_granted() = 0;

  // Asks the system for input monitoring (its prompt shows when the
  // permission is missing); answers whether it is granted now.
  virtual bool request_input_monitoring() = 0;
};

// A rectangle in points, origin at the top left of the main screen, y
// growing downwards.
struct AxRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const AxRect&) const = default;
};

class Accessibility {
 public:
  virtual ~Accessibility() = default;

  // The process identifier of the application with the keyboard focus.
  virtual std::optional<std::int32_t> focused_app_pid() = 0;

  // The frame of the focused application's focused window.
  virtual std::optional<AxRect> focused_window_frame() = 0;

  // The bounds of the selected text range (the caret when nothing is
  // selected) in the focused element.
  virtual std::optional<AxRect> selected_text_bounds() = 0;
};

}  // namespace tavo
