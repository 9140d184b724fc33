#pragma once
// The task runtime on a Boost.Asio thread pool: the same as the program uses
// on macOS, with a way for tests to wait until every task has ended.
//
// Records "tasks.spawn"; spawn can be made to fail (the task is then dropped
// unrun). A task that throws is a programming error: the process panics.
//
// Thread safety: every method may be called from any thread. The destructor
// waits for the tasks in hand; it must not run on a pool thread.

#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "desktop/platform/standin/recorder.h"
#include "desktop/platform/task_runtime.h"

namespace tavo {

class PoolTaskRuntime final : public TaskRuntime {
 public:
  PoolTaskRuntime(std::shared_ptr<Recorder> recorder, std::size_t threads);
  ~PoolTaskRuntime() override;

  PoolTaskRuntime(const PoolTaskRuntime&) = delete;
  PoolTaskRuntime& operator=(const PoolTaskRuntime&) = delete;

  std::expected<void, PlatformError> spawn(Task task) override;

  // Blocks until no spawned task is queued or running (tasks they spawn
  // included), for at most `timeout`; answers whether that was reached.
  bool wait_idle(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  void finished();

  const std::shared_ptr<Recorder> recorder_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t outstanding_ = 0;
  boost::asio::thread_pool pool_;  // last: its threads stop before the rest goes
};

}  // namespace tavo
