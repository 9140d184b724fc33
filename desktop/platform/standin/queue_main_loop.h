#pragma once
// The stand-in's event loop: a queue of tasks run by whichever thread calls
// run() (the program's main thread) or run_pending() (a test acting as the
// main thread). Until one of them is called, the thread that built the loop
// counts as the main thread.
//
// A test holds the main thread still simply by not running the queue: posted
// tasks wait, and a caller of call_on_main reaches its deadline when the test
// advances the clock. discard_pending() drops the queue unrun, as a loop that
// goes away would.
//
// Records "main_loop.post", "main_loop.run_on_main_thread",
// "main_loop.request_exit"; each of the three can be made to fail.
//
// Thread safety: every method may be called from any thread; run() and
// run_pending() must not run at the same time.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "desktop/platform/main_loop.h"
#include "desktop/platform/standin/recorder.h"

namespace tavo {

class QueueMainLoop final : public MainLoop {
 public:
  explicit QueueMainLoop(std::shared_ptr<Recorder> recorder);
  ~QueueMainLoop() override;

  QueueMainLoop(const QueueMainLoop&) = delete;
  QueueMainLoop& operator=(const QueueMainLoop&) = delete;

  bool is_main_thread() const override;
  std::expected<void, PlatformError> post(Task task) override;
  std::expected<void, PlatformError> run_on_main_thread(Task task) override;
  // Runs tasks as they come until request_exit; then drops what is left in
  // the queue, refuses further posts and answers the exit status.
  int run() override;
  std::expected<void, PlatformError> request_exit(int status) override;

  // Makes the calling thread the main thread and runs queued tasks, those
  // they post included, until the queue is empty. Answers how many ran.
  std::size_t run_pending();
  std::size_t pending() const;
  void discard_pending();
  // The status of the first delivered exit request, if any.
  std::optional<int> exit_status() const;

 private:
  std::expected<void, PlatformError> enqueue(std::string_view op, Task task);
  std::optional<Task> take();

  const std::shared_ptr<Recorder> recorder_;
  std::atomic<std::thread::id> main_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> queue_;
  std::optional<int> exit_status_;
  bool ended_ = false;
};

}  // namespace tavo
