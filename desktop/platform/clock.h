#pragma once
// Every time the program reads and every wait it makes go through a Clock,
// so a test can hold time still and move it on by hand.
//
// Two clocks are offered: the wall clock (milliseconds since the Unix epoch
// in the convention of core/time.h: 0 before the epoch, saturated) for what
// is stored and compared with stored times, and a monotonic clock for
// deadlines and periods, which never goes back.
//
// Thread safety: every method may be called from any thread at any time.

#include <cstdint>
#include <functional>

namespace tavo {

class Clock {
 public:
  virtual ~Clock() = default;

  // Wall-clock milliseconds since the Unix epoch.
  virtual std::int64_t now_ms() = 0;

  // Milliseconds on a clock that never goes back; its origin means nothing.
  virtual std::int64_t monotonic_ms() = 0;

  // Sleeps for `ms` milliseconds of the monotonic clock (an interrupted
  // sleep continues for the rest of the time). `ms` <= 0 returns at once.
  virtual void sleep_ms(std::int64_t ms) = 0;

  // Blocks until `ready()` answers true or the monotonic clock reaches
  // `deadline_ms`, and answers `ready()` at the end. `ready` is asked again
  // each time notify_waiters() is called; it runs under the clock's own lock
  // and must not call back into the clock.
  virtual bool wait_until(std::int64_t deadline_ms, const std::function<bool()>& ready) = 0;

  // Wakes every wait_until so that it asks its `ready` again. Whoever makes
  // a waiter's condition true calls this after doing so.
  virtual void notify_waiters() = 0;
};

}  // namespace tavo
