/*
 * Reads the wall and steady clocks and lets threads sleep. `wait_until` blocks on a condition
 * variable until a predicate holds or a deadline on the `monotonic_ms` scale passes.
 * `notify_waiters` wakes those waiters so they test their predicate again.
 */
#include "desktop/platform/standin/system_clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/time.h"

namespace tavo {

std::int64_t SystemClock::now_ms() { return unix_millis(std::chrono::system_clock::now()); }

// Counts from the steady clock's own epoch, so deadlines given to `wait_until` must be computed
// from this value and not from `now_ms`.
std::int64_t SystemClock::monotonic_ms() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

void SystemClock::sleep_ms(std::int64_t ms) {
  // sleep_for continues after an interrupted nanosleep by itself.
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool SystemClock::wait_until(std::int64_t deadline_ms, const std::function<bool()>& ready) {
  std::unique_lock lock(mutex_);
  // The predicate is checked under `mutex_` before each wait and again after any wakeup, so a
  // spurious wakeup only loops.
  while (!ready()) {
    const std::int64_t now = monotonic_ms();
    if (now >= deadline_ms) return false;
    // In slices, so a far deadline cannot overflow the steady clock.
    const std::int64_t slice = std::min<std::int64_t>(sat_sub(deadline_ms, now), 3'600'000);
    wake_.wait_for(lock, std::chrono::milliseconds(slice));
  }
  return true;
}

void SystemClock::notify_waiters() {
  { std::lock_guard lock(mutex_); }
  wake_.notify_all();
}

}  // namespace tavo
