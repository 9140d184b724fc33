/*
 * Keeps a per-label record of the native window state, checked against the window service that
 * owns the labels. Every operation goes through change, which records the call, enforces the main
 * thread and injected failures, checks that the window exists and edits the record under the
 * mutex. A record is created with its defaults on first use. Panel showing and card presenting
 * then pass their effect on to the window service, so focus, position and visibility match.
 * record, replace_class and set_appkit_version are test hooks that skip the recording and checks.
 */
#include "desktop/platform/standin/standin_native_windows.h"

#include <utility>

namespace tavo {

StandinNativeWindows::StandinNativeWindows(std::shared_ptr<Recorder> recorder, std::shared_ptr<MainLoop> main_loop,
                                           std::shared_ptr<WindowService> windows, std::shared_ptr<Screens> screens)
    : recorder_(std::move(recorder)),
      main_loop_(std::move(main_loop)),
      windows_(std::move(windows)),
      screens_(std::move(screens)) {}

std::expected<void, PlatformError> StandinNativeWindows::change(
    std::string_view op, std::string_view label, const std::function<void(NativeWindowRecord&)>& apply) {
  const std::string name = "native." + std::string(op);
  recorder_->record(name, std::string(label));
  // The main-thread check comes before should_fail, so a call rejected for its thread never
  // reaches the injected-failure check.
  if (!recorder_->require_main(*main_loop_, name)) return std::unexpected(PlatformError{"not on the main thread"});
  if (recorder_->should_fail(name)) return std::unexpected(PlatformError{injected_failure(name)});
  if (!windows_->exists(label)) return std::unexpected(PlatformError{"no native window for " + std::string(label)});
  std::lock_guard lock(mutex_);
  auto it = records_.find(label);
  // The first change for a label starts from NativeWindowRecord's defaults, so each operation
  // applies on top of a plain window.
  if (it == records_.end()) it = records_.emplace(std::string(label), NativeWindowRecord{}).first;
  apply(it->second);
  return {};
}

std::expected<std::string, PlatformError> StandinNativeWindows::class_name(std::string_view label) {
  std::string name;
  // Going through change means even this read is recorded and main-thread checked, and it creates
  // the default record, so a never-touched window reports the default class.
  auto done = change("class_name", label, [&](NativeWindowRecord& r) { name = r.class_name; });
  if (!done) return std::unexpected(done.error());
  return name;
}

std::expected<void, PlatformError> StandinNativeWindows::become_panel(std::string_view label) {
  return change("become_panel", label, [](NativeWindowRecord& r) {
    r.class_name = std::string(kPanelClassName);
    // Bits are ORed in, so collection behavior and style bits set by earlier calls are kept.
    r.style_mask |= kNonactivatingPanelMask;
    r.hides_on_deactivate = false;
    r.collection_behavior |= kAllSpacesBehavior;
  });
}

std::expected<void, PlatformError> StandinNativeWindows::finish_panel_showing(std::string_view label) {
  auto done = change("finish_panel_showing", label, [](NativeWindowRecord& r) {
    r.has_shadow = true;
    r.corner_radius = 24;
    r.continuous_corners = true;
    r.alpha = 1;  // the fade from 0 ends here
    ++r.showings;
  });
  // Focus follows only a successful change; its own result is ignored, so the call succeeds even
  // if the window service refuses.
  if (!done) return done;
  // Key and front: the focused window.
  (void)windows_->focus(label);
  return {};
}

std::expected<void, PlatformError> StandinNativeWindows::become_card(std::string_view label) {
  return change("become_card", label, [](NativeWindowRecord& r) {
    r.class_name = std::string(kCardClassName);
    // Unlike the panel, the card can never become key or main.
    r.can_become_key = false;
    r.can_become_main = false;
    r.style_mask |= kNonactivatingPanelMask;
    r.hides_on_deactivate = false;
    r.has_shadow = true;
    r.collection_behavior |= kAllSpacesBehavior;
  });
}

std::expected<void, PlatformError> StandinNativeWindows::present_card(std::string_view label,
                                                                     const NativeFrame& frame) {
  auto done = change("present_card", label, [&frame](NativeWindowRecord& r) {
    r.frame = frame;
    // shadow_updates counts presentations, so tests can see each recompute.
    ++r.shadow_updates;
  });
  if (!done) return done;
  // The driver's page follows the window service's frame, in top-left points.
  if (screens_) {
    if (auto main = screens_->primary_display(); main && *main) {
      // The display's height is divided by its scale to get points, with a non-positive scale
      // treated as 1; flipping the bottom-left y then gives top-left. On an 1800-high display at
      // scale 2 (900 points), a frame at y 100 with height 200 lands at 900 - 100 - 200 = 600.
      const double scale = (*main)->scale > 0 ? (*main)->scale : 1;
      const double main_height = (*main)->height / scale;
      (void)windows_->set_frame(label, frame.x, main_height - frame.y - frame.height, frame.width, frame.height);
    }
  }
  // Ordered front without becoming key: shown, not focused.
  (void)windows_->show(label);
  return {};
}

std::expected<void, PlatformError> StandinNativeWindows::add_collection_behavior(std::string_view label,
                                                                               std::uint64_t bits) {
  return change("add_collection_behavior", label, [bits](NativeWindowRecord& r) { r.collection_behavior |= bits; });
}

std::expected<void, PlatformError> StandinNativeWindows::install_toolbar(std::string_view label, int style) {
  return change("install_toolbar", label, [style](NativeWindowRecord& r) { r.toolbar_style = style; });
}

std::expected<void, PlatformError> StandinNativeWindows::apply_style(std::string_view label,
                                                                    const NativeWindowStyle& style) {
  return change("apply_style", label, [&style](NativeWindowRecord& r) { r.style = style; });
}

double StandinNativeWindows::appkit_version() {
  std::lock_guard lock(mutex_);
  return appkit_version_;
}

std::optional<NativeWindowRecord> StandinNativeWindows::record(std::string_view label) const {
  // A label the window service no longer knows has no record, even if one is still stored; a known
  // label that was never changed gets the defaults.
  if (!windows_->exists(label)) return std::nullopt;
  std::lock_guard lock(mutex_);
  const auto it = records_.find(label);
  if (it == records_.end()) return NativeWindowRecord{};
  return it->second;
}

void StandinNativeWindows::replace_class(std::string_view label, std::string class_name) {
  std::lock_guard lock(mutex_);
  auto it = records_.find(label);
  // Unlike change, this needs no existing window and records nothing, so a test can swap the class
  // the way outside code might.
  if (it == records_.end()) it = records_.emplace(std::string(label), NativeWindowRecord{}).first;
  it->second.class_name = std::move(class_name);
}

void StandinNativeWindows::set_appkit_version(double version) {
  std::lock_guard lock(mutex_);
  appkit_version_ = version;
}

}  // namespace tavo
