#pragma once
// The sleeps of the update threads: on the platform's clock, and cut short
// when the thread is asked to stop, so a long wait (hours) never keeps a
// stopping program or a test waiting.

#include <cstdint>
#include <stop_token>

#include "core/time.h"
#include "desktop/platform/clock.h"

namespace tavo {

// Sleeps `ms` of the clock's monotonic time; false when a stop was asked for.
inline bool sleep_unless_stopped(Clock& clock, std::int64_t ms, const std::stop_token& stop) {
  const std::int64_t deadline = sat_add(clock.monotonic_ms(), ms);
  std::stop_callback wake(stop, [&clock] { clock.notify_waiters(); });
  clock.wait_until(deadline, [&stop] { return stop.stop_requested(); });
  return !stop.stop_requested();
}

}  // namespace tavo
