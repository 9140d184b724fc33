#pragma once
// A clock that moves only when a test moves it. Sleeps and waits block until
// advance() carries the monotonic time past their end (or, for waits, until
// they are notified and ready), so a test decides exactly when a background
// loop's next step comes and when a deadline has passed.
//
// For code a test runs on its own thread, auto-advance makes each sleep move
// the clock by its length and return at once.
//
// Sleeps and waits are recorded ("clock.sleep", "clock.wait_until" with the
// length or deadline); reads of the time are not, as they change nothing.
//
// Thread safety: every method may be called from any thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "desktop/platform/clock.h"
#include "desktop/platform/standin/recorder.h"

namespace tavo {

class ManualClock final : public Clock {
 public:
  // 2023-11-14 22:13:20 UTC: any fixed time after the epoch will do.
  static constexpr std::int64_t kDefaultNow = 1'700'000'000'000;

  explicit ManualClock(std::shared_ptr<Recorder> recorder, std::int64_t now_ms = kDefaultNow);

  std::int64_t now_ms() override;
  std::int64_t monotonic_ms() override;
  void sleep_ms(std::int64_t ms) override;
  bool wait_until(std::int64_t deadline_ms, const std::function<bool()>& ready) override;
  void notify_waiters() override;

  // Moves both clocks on by `ms` (>= 0) and wakes every sleeper and waiter
  // whose time has come.
  void advance(std::int64_t ms);
  // Sets the wall clock alone, forward or back (the monotonic clock stays).
  void set_now(std::int64_t now_ms);
  void set_auto_advance(bool on);

  // How many threads sleep or wait on this clock right now.
  std::size_t waiters() const;
  // Blocks, in real time and for at most `real_timeout`, until at least `n`
  // threads sleep or wait on this clock; answers whether they do. Lets a test
  // know a background thread has reached its sleep before it advances.
  bool await_waiters(std::size_t n, std::chrono::milliseconds real_timeout = std::chrono::seconds(5));

 private:
  const std::shared_ptr<Recorder> recorder_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;     // time moved or a waiter's condition may hold
  std::condition_variable waiting_;  // the number of waiters changed
  std::int64_t now_;
  std::int64_t mono_ = 0;
  bool auto_advance_ = false;
  std::size_t waiters_ = 0;
};

}  // namespace tavo
