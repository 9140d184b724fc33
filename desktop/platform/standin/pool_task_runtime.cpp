#include "desktop/platform/standin/pool_task_runtime.h"

#include <boost/asio/post.hpp>
#include <exception>
#include <string>
#include <utility>

#include "core/panic.h"

namespace tavo {

PoolTaskRuntime::PoolTaskRuntime(std::shared_ptr<Recorder> recorder, std::size_t threads)
    : recorder_(std::move(recorder)), pool_(threads == 0 ? 1 : threads) {}

PoolTaskRuntime::~PoolTaskRuntime() { pool_.join(); }

std::expected<void, PlatformError> PoolTaskRuntime::spawn(Task task) {
  recorder_->record("tasks.spawn");
  if (recorder_->should_fail("tasks.spawn")) {
    return std::unexpected(PlatformError{injected_failure("tasks.spawn")});
  }
  {
    std::lock_guard lock(mutex_);
    ++outstanding_;
  }
  // The task lives in a shared slot so that the handler is copyable, as
  // every Asio version accepts.
  auto slot = std::make_shared<Task>(std::move(task));
  boost::asio::post(pool_, [this, slot] {
    try {
      (*slot)();
    } catch (const std::exception& e) {
      panic(std::string("a task threw: ") + e.what());
    } catch (...) {
      panic("a task threw");
    }
    *slot = nullptr;  // release what the task held before it counts as done
    finished();
  });
  return {};
}

void PoolTaskRuntime::finished() {
  std::lock_guard lock(mutex_);
  if (--outstanding_ == 0) idle_.notify_all();
}

bool PoolTaskRuntime::wait_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout, [&] { return outstanding_ == 0; });
}

}  // namespace tavo
