#pragma once
// The main thread's event loop. Windows, menus, alerts and the question for
// the frontmost application are only touched on the main thread; other
// threads hand such work over with post() and, where they need an answer,
// wait for it with a deadline (call_on_main below).
//
// Thread safety: is_main_thread, post, run_on_main_thread and request_exit
// may be called from any thread; run is called once, by the thread that is
// to be the main thread.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/time.h"
#include "desktop/platform/clock.h"
#include "desktop/platform/error.h"

namespace tavo {

class MainLoop {
 public:
  using Task = std::move_only_function<void()>;

  virtual ~MainLoop() = default;

  // True on the thread that runs the event loop.
  virtual bool is_main_thread() const = 0;

  // Queues `task` to run on the main thread after the work in hand, and
  // returns at once. An error (the loop has ended) means the task was dropped
  // without running.
  virtual std::expected<void, PlatformError> post(Task task) = 0;

  // On the main thread runs `task` at once and returns after it; elsewhere
  // behaves as post().
  virtual std::expected<void, PlatformError> run_on_main_thread(Task task) = 0;

  // Runs the loop on the calling thread until request_exit; answers the
  // status given to request_exit.
  virtual int run() = 0;

  // Asks the loop to end with `status`. An error means the request could not
  // be delivered (the caller then ends the process itself).
  virtual std::expected<void, PlatformError> request_exit(int status) = 0;
};

// Runs `fn` on the main thread and waits for its answer until `timeout_ms`
// of `clock`'s monotonic time after posting. Nothing when the answer is late,
// when the task could not be posted, or when the loop dropped the task
// without running it; a late answer is thrown away. On the main thread
// itself `fn` runs at once (waiting there could only time out).
template <class F>
auto call_on_main(MainLoop& loop, Clock& clock, F fn, std::int64_t timeout_ms)
    -> std::optional<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  static_assert(!std::is_void_v<R>, "call_on_main needs an answer; use post() for work without one");
  if (loop.is_main_thread()) return std::optional<R>(fn());

  struct Slot {
    std::mutex mutex;
    std::optional<R> value;
    bool done = false;
  };
  // Marks the slot done when the task goes away, run or not, so that a
  // dropped task ends the wait at once instead of at the deadline.
  struct Finisher {
    std::shared_ptr<Slot> slot;
    Clock* clock;
    Finisher(std::shared_ptr<Slot> s, Clock* c) : slot(std::move(s)), clock(c) {}
    Finisher(Finisher&& other) noexcept : slot(std::move(other.slot)), clock(other.clock) {}
    Finisher(const Finisher&) = delete;
    Finisher& operator=(const Finisher&) = delete;
    Finisher& operator=(Finisher&&) = delete;
    ~Finisher() {
      if (!slot) return;
      {
        std::lock_guard lock(slot->mutex);
        slot->done = true;
      }
      clock->notify_waiters();
    }
  };

  auto slot = std::make_shared<Slot>();
  const std::int64_t deadline = sat_add(clock.monotonic_ms(), timeout_ms);
  auto posted = loop.post([fn = std::move(fn), finisher = Finisher(slot, &clock)]() mutable {
    R answer = fn();
    std::lock_guard lock(finisher.slot->mutex);
    finisher.slot->value = std::move(answer);
  });
  if (!posted) return std::nullopt;

  const bool done = clock.wait_until(deadline, [&slot] {
    std::lock_guard lock(slot->mutex);
    return slot->done;
  });
  if (!done) return std::nullopt;
  std::lock_guard lock(slot->mutex);
  return std::move(slot->value);
}

}  // namespace tavo
