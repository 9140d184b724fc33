/*
 * Keeps a mutex-guarded deque of tasks. post and run_on_main_thread feed it through enqueue, which
 * first asks the recorder for an injected failure and refuses once the loop has ended. run blocks
 * on the condition variable until a task or an exit request arrives, while run_pending drains the
 * queue without blocking. The main thread id is atomic because run and run_pending reassign it
 * while other threads ask is_main_thread. Tasks always run with the lock released, so they may
 * post again.
 */
#include "desktop/platform/standin/queue_main_loop.h"

#include <string>
#include <utility>

namespace tavo {

QueueMainLoop::QueueMainLoop(std::shared_ptr<Recorder> recorder)
    : recorder_(std::move(recorder)), main_(std::this_thread::get_id()) {}

QueueMainLoop::~QueueMainLoop() {
  // Tasks may own things whose destructors post or wake waiters: destroy them
  // outside the lock.
  std::deque<Task> left;
  {
    std::lock_guard lock(mutex_);
    left.swap(queue_);
  }
}

bool QueueMainLoop::is_main_thread() const { return main_.load() == std::this_thread::get_id(); }

std::expected<void, PlatformError> QueueMainLoop::enqueue(std::string_view op, Task task) {
  // An injected failure returns before the lock is taken, so the task is never queued.
  if (recorder_->should_fail(op)) return std::unexpected(PlatformError{injected_failure(op)});
  {
    std::lock_guard lock(mutex_);
    if (ended_) return std::unexpected(PlatformError{"the event loop has ended"});
    queue_.push_back(std::move(task));
  }
  // Waiters are woken after the lock is released, so run can take it at once.
  ready_.notify_all();
  return {};
}

std::expected<void, PlatformError> QueueMainLoop::post(Task task) {
  recorder_->record("main_loop.post");
  return enqueue("main_loop.post", std::move(task));
}

std::expected<void, PlatformError> QueueMainLoop::run_on_main_thread(Task task) {
  recorder_->record("main_loop.run_on_main_thread", is_main_thread() ? "at once" : "posted");
  // On the main thread the task runs synchronously and never passes through enqueue, so an
  // injected failure cannot stop it there.
  if (is_main_thread()) {
    task();
    return {};
  }
  return enqueue("main_loop.run_on_main_thread", std::move(task));
}

std::optional<MainLoop::Task> QueueMainLoop::take() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  Task task = std::move(queue_.front());
  queue_.pop_front();
  return task;
}

int QueueMainLoop::run() {
  main_.store(std::this_thread::get_id());
  while (true) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return exit_status_.has_value() || !queue_.empty(); });
    // An exit request wins over queued tasks: a task posted before run started is dropped unrun if
    // exit was already requested.
    if (exit_status_) {
      // Set under the lock, so any later enqueue or request_exit is refused.
      ended_ = true;
      std::deque<Task> left;
      left.swap(queue_);
      const int status = *exit_status_;
      lock.unlock();
      return status;
    }
    Task task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    // Runs without the lock, since a task that posts takes it again.
    task();
  }
}

std::size_t QueueMainLoop::run_pending() {
  main_.store(std::this_thread::get_id());
  std::size_t ran = 0;
  // take locks once per task, so tasks posted during the pass join it and run behind those already
  // queued.
  while (auto task = take()) {
    (*task)();
    ++ran;
  }
  return ran;
}

std::expected<void, PlatformError> QueueMainLoop::request_exit(int status) {
  recorder_->record("main_loop.request_exit", std::to_string(status));
  if (recorder_->should_fail("main_loop.request_exit")) {
    return std::unexpected(PlatformError{injected_failure("main_loop.request_exit")});
  }
  {
    std::lock_guard lock(mutex_);
    if (ended_) return std::unexpected(PlatformError{"the event loop has ended"});
    // Only the first status is kept; a second request before the loop ends leaves it unchanged.
    if (!exit_status_) exit_status_ = status;
  }
  ready_.notify_all();
  return {};
}

std::size_t QueueMainLoop::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void QueueMainLoop::discard_pending() {
  // The dropped tasks are destroyed at the end of the method, outside the lock, for the same
  // reason as in the destructor.
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(queue_);
  }
}

std::optional<int> QueueMainLoop::exit_status() const {
  std::lock_guard lock(mutex_);
  return exit_status_;
}

}  // namespace tavo
