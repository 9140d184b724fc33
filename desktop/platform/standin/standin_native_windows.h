#pragma once
// The windows' native objects as records over the stand-in windows: a
// window has a native object while the window service knows its label.
// Making the panel key and front (finish_panel_showing) focuses it in the
// window service, as the key window is the focused one. A test can replace
// a window's class (as other code might) and set the AppKit version
// (2685 at start, the first with the glass material). Presenting the card
// shows it in the window service at its frame turned back to top-left
// points by the main display's height (when the screens are given).
//
// Records "native.<operation>" with the label; every operation but
// appkit_version can be made to fail and is main-thread only (a violation
// elsewhere, and an error).
//
// Thread safety: every method may be called from any thread.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/platform/main_loop.h"
#include "desktop/platform/native_windows.h"
#include "desktop/platform/screens.h"
#include "desktop/platform/standin/recorder.h"
#include "desktop/platform/windows.h"

namespace tavo {

struct NativeWindowRecord {
  std::string class_name = "NSWindow";
  std::uint64_t style_mask = 0;
  std::uint64_t collection_behavior = 0;
  bool hides_on_deactivate = true;
  bool has_shadow = false;
  double corner_radius = 0;
  bool continuous_corners = false;
  double alpha = 1;
  int showings = 0;  // times finish_panel_showing ran
  bool can_become_key = true;
  bool can_become_main = true;
  std::optional<NativeFrame> frame;  // the card's, as present_card set it
  int shadow_updates = 0;            // times present_card recomputed the shadow
  std::optional<int> toolbar_style;
  NativeWindowStyle style;
  bool operator==(const NativeWindowRecord&) const = default;
};

class StandinNativeWindows final : public NativeWindows {
 public:
  StandinNativeWindows(std::shared_ptr<Recorder> recorder, std::shared_ptr<MainLoop> main_loop,
                       std::shared_ptr<WindowService> windows, std::shared_ptr<Screens> screens = nullptr);

  std::expected<std::string, PlatformError> class_name(std::string_view label) override;
  std::expected<void, PlatformError> become_panel(std::string_view label) override;
  std::expected<void, PlatformError> finish_panel_showing(std::string_view label) override;
  std::expected<void, PlatformError> become_card(std::string_view label) override;
  std::expected<void, PlatformError> present_card(std::string_view label, const NativeFrame& frame) override;
  std::expected<void, PlatformError> add_collection_behavior(std::string_view label, std::uint64_t bits) override;
  std::expected<void, PlatformError> install_toolbar(std::string_view label, int style) override;
  std::expected<void, PlatformError> apply_style(std::string_view label, const NativeWindowStyle& style) override;
  double appkit_version() override;

  // The window's native record; nothing when it has no native window.
  std::optional<NativeWindowRecord> record(std::string_view label) const;
  void replace_class(std::string_view label, std::string class_name);
  void set_appkit_version(double version);

 private:
  // Runs `change` on the window's record after the checks every operation
  // shares.
  std::expected<void, PlatformError> change(std::string_view op, std::string_view label,
                                            const std::function<void(NativeWindowRecord&)>& change);

  const std::shared_ptr<Recorder> recorder_;
  const std::shared_ptr<MainLoop> main_loop_;
  const std::shared_ptr<WindowService> windows_;
  const std::shared_ptr<Screens> screens_;
  mutable std::mutex mutex_;
  std::map<std::string, NativeWindowRecord, std::less<>> records_;
  double appkit_version_ = 2685;
};

}  // namespace tavo
