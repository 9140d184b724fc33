#pragma once
// The displays and the pointer, as the window system reports them: in
// physical pixels of the desktop space whose origin is the top left of the
// main display, y growing downwards. A display's logical size is its
// physical size divided by its scale factor (desktop/ui/panel.h turns the
// list into rectangles in points).
//
// Thread safety: every method may be called from any thread (the platform
// asks the main thread where it must).

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "desktop/platform/error.h"

namespace tavo {

struct Display {
  std::string name;
  double x = 0, y = 0;           // position of the full frame
  double width = 0, height = 0;  // size of the full frame
  double scale = 1;              // backing scale factor
  // The work area: the part the menu bar and the Dock leave free.
  double work_x = 0, work_y = 0, work_width = 0, work_height = 0;
  bool operator==(const Display&) const = default;
};

struct PhysicalPoint {
  double x = 0, y = 0;
  bool operator==(const PhysicalPoint&) const = default;
};

class Screens {
 public:
  virtual ~Screens() = default;

  // Every display, in the system's order.
  virtual std::expected<std::vector<Display>, PlatformError> displays() = 0;
  // The main display (the one with the menu bar), if there is one.
  virtual std::expected<std::optional<Display>, PlatformError> primary_display() = 0;
  virtual std::expected<PhysicalPoint, PlatformError> pointer_position() = 0;
};

}  // namespace tavo
