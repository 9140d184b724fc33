#pragma once
// What the program does to its windows' native objects beyond what the
// web-view shell offers (windows.h): the panel's own window class and
// behaviour, the finishing touches each showing of the panel gets, the
// settings window's toolbar and title bar, the windows' background
// materials, and joining every Space.
//
// Each operation names the window by its shell label. An error means the
// native window cannot be had (the window does not exist, or its web view
// is not attached to one yet); callers then leave the window as it is.
//
// Thread safety: main-thread only, except appkit_version (any thread).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "desktop/platform/error.h"

namespace tavo {

// The class name the panel's window object gets.
inline constexpr std::string_view kPanelClassName = "TavoPanel";
// The class name the guard card's window object gets.
inline constexpr std::string_view kCardClassName = "TavoCard";
// NSWindowStyleMaskNonactivatingPanel.
inline constexpr std::uint64_t kNonactivatingPanelMask = 128;
// NSWindowCollectionBehaviorCanJoinAllSpaces | …FullScreenAuxiliary.
inline constexpr std::uint64_t kAllSpacesBehavior = 0x101;

enum class WindowMaterial : std::uint8_t {
  kNone = 0,
  kSidebar = 7,   // NSVisualEffectMaterialSidebar
  kPopover = 6,   // NSVisualEffectMaterialPopover
  kGlass = 100,   // the regular glass effect (NSGlassEffectView), AppKit 2685 and later
};

// How a window looks beyond the shell's builder; applied once, after it is
// built. The background has no tint and follows the window's active state
// unless it stays active.
struct NativeWindowStyle {
  WindowMaterial material = WindowMaterial::kNone;
  double corner_radius = 0;
  bool transparent_title_bar = false;  // with the title text hidden and the content under it
  bool minimizable = true;
  bool can_become_key = true;
  bool stays_active = false;  // the material stays lit while another window is key
  bool operator==(const NativeWindowStyle&) const = default;
};

// A frame in the window system's own space: points, origin at the bottom
// left of the main display, y growing upwards.
struct NativeFrame {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const NativeFrame&) const = default;
};

class NativeWindows {
 public:
  virtual ~NativeWindows() = default;

  // The class name of the window object.
  virtual std::expected<std::string, PlatformError> class_name(std::string_view label) = 0;

  // Turns the window into the panel: class kPanelClassName (can become the
  // key window, never the main window), kNonactivatingPanelMask added to
  // its style mask, not hidden when the program deactivates, and
  // kAllSpacesBehavior added to its collection behaviour.
  virtual std::expected<void, PlatformError> become_panel(std::string_view label) = 0;

  // Each showing of the panel: shadow on; the content view layer-backed
  // with a corner radius of 24 masking its bounds and continuous corners on
  // every layer with a radius down the view tree; made key and ordered
  // front; faded in from alpha 0 to 1 over 0.12 seconds.
  virtual std::expected<void, PlatformError> finish_panel_showing(std::string_view label) = 0;

  // Turns the window into the guard card: class kCardClassName (registered
  // once per process; it never becomes the key or the main window, so the
  // terminal keeps the keyboard), kNonactivatingPanelMask added to its style
  // mask, not hidden when the program deactivates, the system shadow on, and
  // kAllSpacesBehavior added to its collection behaviour.
  virtual std::expected<void, PlatformError> become_card(std::string_view label) = 0;

  // Gives the card `frame` (redrawn at once), orders it in front though the
  // program is not active, and has its shadow follow the new size.
  virtual std::expected<void, PlatformError> present_card(std::string_view label, const NativeFrame& frame) = 0;

  // Adds `bits` to the window's collection behaviour.
  virtual std::expected<void, PlatformError> add_collection_behavior(std::string_view label,
                                                                     std::uint64_t bits) = 0;

  // Attaches an empty toolbar with `style` (3: unified).
  virtual std::expected<void, PlatformError> install_toolbar(std::string_view label, int style) = 0;

  virtual std::expected<void, PlatformError> apply_style(std::string_view label, const NativeWindowStyle& style) = 0;

  // The AppKit version number (NSAppKitVersionNumber).
  virtual double appkit_version() = 0;
};

}  // namespace tavo
