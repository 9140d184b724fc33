#pragma once
// Displays and the pointer as a test sets them. At start: one display of
// 3024 x 1964 pixels at scale 2 (1512 x 982 points, the stand-in windows'
// screen) with a 37-point menu bar, marked primary, and the pointer in its
// middle. Records "screens.<method>"; each method can be made to fail.
//
// Thread safety: every method may be called from any thread.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

#include "desktop/platform/screens.h"
#include "desktop/platform/standin/recorder.h"

namespace tavo {

class ScriptedScreens final : public Screens {
 public:
  explicit ScriptedScreens(std::shared_ptr<Recorder> recorder);

  std::expected<std::vector<Display>, PlatformError> displays() override;
  std::expected<std::optional<Display>, PlatformError> primary_display() override;
  std::expected<PhysicalPoint, PlatformError> pointer_position() override;

  // The displays, and which of them is primary (none: no primary display).
  void set_displays(std::vector<Display> displays, std::optional<std::size_t> primary = 0);
  void set_pointer(PhysicalPoint point);

 private:
  const std::shared_ptr<Recorder> recorder_;
  mutable std::mutex mutex_;
  std::vector<Display> displays_;
  std::optional<std::size_t> primary_;
  PhysicalPoint pointer_;
};

}  // namespace tavo
