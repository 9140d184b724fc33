/*
 * Stands in for the platform clock with a time that only advance, set_now and auto-advance move.
 * Both readings and the count of blocked threads share one mutex. sleep_ms and wait_until block on
 * wake_, which every change of time and notify_waiters signal. Each time a blocked thread enters
 * or leaves, waiting_ is signalled, so await_waiters sees it arrive.
 */
#include "desktop/platform/standin/manual_clock.h"

#include <string>

#include "core/time.h"

namespace tavo {

ManualClock::ManualClock(std::shared_ptr<Recorder> recorder, std::int64_t now_ms)
    : recorder_(std::move(recorder)), now_(now_ms) {}

std::int64_t ManualClock::now_ms() {
  std::lock_guard lock(mutex_);
  // set_now may store a time before the epoch; reads clamp it to 0 but keep the stored value, so
  // set_now(-5) then advance(10) reads 5.
  return now_ < 0 ? 0 : now_;
}

std::int64_t ManualClock::monotonic_ms() {
  std::lock_guard lock(mutex_);
  return mono_;
}

void ManualClock::sleep_ms(std::int64_t ms) {
  recorder_->record("clock.sleep", std::to_string(ms));
  // A zero or negative sleep is recorded but neither blocks nor moves the clock.
  if (ms <= 0) return;
  std::unique_lock lock(mutex_);
  if (auto_advance_) {
    mono_ = sat_add(mono_, ms);
    now_ = sat_add(now_, ms);
    lock.unlock();
    wake_.notify_all();
    return;
  }
  // The end counts from the time at entry: at mono 100, a 250 ms sleep ends once advance brings
  // mono to 350.
  const std::int64_t end = sat_add(mono_, ms);
  ++waiters_;
  waiting_.notify_all();
  wake_.wait(lock, [&] { return mono_ >= end; });
  --waiters_;
  waiting_.notify_all();
}

bool ManualClock::wait_until(std::int64_t deadline_ms, const std::function<bool()>& ready) {
  recorder_->record("clock.wait_until", std::to_string(deadline_ms));
  std::unique_lock lock(mutex_);
  ++waiters_;
  waiting_.notify_all();
  bool result = false;
  while (true) {
    // ready runs with the mutex held, so it must not call this clock.
    if (ready()) {
      result = true;
      break;
    }
    // The deadline is on the monotonic clock, so set_now alone never ends a wait.
    if (mono_ >= deadline_ms) break;
    wake_.wait(lock);
  }
  --waiters_;
  waiting_.notify_all();
  return result;
}

void ManualClock::notify_waiters() {
  // Taking the lock orders this wake after a waiter's check of its condition,
  // so a condition made true just before cannot be missed.
  { std::lock_guard lock(mutex_); }
  wake_.notify_all();
}

void ManualClock::advance(std::int64_t ms) {
  if (ms < 0) ms = 0;
  {
    std::lock_guard lock(mutex_);
    mono_ = sat_add(mono_, ms);
    now_ = sat_add(now_, ms);
  }
  wake_.notify_all();
}

void ManualClock::set_now(std::int64_t now_ms) {
  {
    std::lock_guard lock(mutex_);
    now_ = now_ms;
  }
  wake_.notify_all();
}

void ManualClock::set_auto_advance(bool on) {
  std::lock_guard lock(mutex_);
  auto_advance_ = on;
}

std::size_t ManualClock::waiters() const {
  std::lock_guard lock(mutex_);
  return waiters_;
}

bool ManualClock::await_waiters(std::size_t n, std::chrono::milliseconds real_timeout) {
  std::unique_lock lock(mutex_);
  return waiting_.wait_for(lock, real_timeout, [&] { return waiters_ >= n; });
}

}  // namespace tavo
