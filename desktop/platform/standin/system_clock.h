#pragma once
// The real clocks: the system's wall clock and its steady clock. Used when
// the program runs on the stand-in for a person rather than for a test; it
// is portable and would serve on macOS as well.
//
// Thread safety: every method may be called from any thread.

#include <condition_variable>
#include <mutex>

#include "desktop/platform/clock.h"

namespace tavo {

class SystemClock final : public Clock {
 public:
  std::int64_t now_ms() override;
  std::int64_t monotonic_ms() override;
  void sleep_ms(std::int64_t ms) override;
  bool wait_until(std::int64_t deadline_ms, const std::function<bool()>& ready) override;
  void notify_waiters() override;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
};

}  // namespace tavo
