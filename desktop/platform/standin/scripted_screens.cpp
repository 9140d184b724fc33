/*
 * Answers display and pointer questions from values a test sets. It starts with one built-in
 * display at index 0 marked primary and the pointer at 1512, 982, half of 3024 by 1964. Each query
 * records its call and returns an injected failure when the Recorder asks for one, before reading
 * state under mutex_.
 */
#include "desktop/platform/standin/scripted_screens.h"

#include <utility>

namespace tavo {

ScriptedScreens::ScriptedScreens(std::shared_ptr<Recorder> recorder)
    : recorder_(std::move(recorder)),
      displays_{Display{"Built-in Display", 0, 0, 3024, 1964, 2, 0, 74, 3024, 1890}},
      primary_(0),
      pointer_{1512, 982} {}

std::expected<std::vector<Display>, PlatformError> ScriptedScreens::displays() {
  recorder_->record("screens.displays");
  if (recorder_->should_fail("screens.displays")) return std::unexpected(PlatformError{injected_failure("screens.displays")});
  std::lock_guard lock(mutex_);
  return displays_;
}

std::expected<std::optional<Display>, PlatformError> ScriptedScreens::primary_display() {
  recorder_->record("screens.primary_display");
  if (recorder_->should_fail("screens.primary_display")) {
    return std::unexpected(PlatformError{injected_failure("screens.primary_display")});
  }
  std::lock_guard lock(mutex_);
  // No primary, or an index past the end (for example two displays and primary 5), gives an empty
  // optional rather than an error.
  if (!primary_ || *primary_ >= displays_.size()) return std::optional<Display>();
  return std::optional<Display>(displays_[*primary_]);
}

std::expected<PhysicalPoint, PlatformError> ScriptedScreens::pointer_position() {
  recorder_->record("screens.pointer_position");
  if (recorder_->should_fail("screens.pointer_position")) {
    return std::unexpected(PlatformError{injected_failure("screens.pointer_position")});
  }
  std::lock_guard lock(mutex_);
  return pointer_;
}

// The primary index is not checked here; primary_display checks it on each read, so a later
// set_displays can make a stale index valid or invalid.
void ScriptedScreens::set_displays(std::vector<Display> displays, std::optional<std::size_t> primary) {
  std::lock_guard lock(mutex_);
  displays_ = std::move(displays);
  primary_ = primary;
}

void ScriptedScreens::set_pointer(PhysicalPoint point) {
  std::lock_guard lock(mutex_);
  pointer_ = point;
}

}  // namespace tavo
