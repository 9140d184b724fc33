#pragma once
// The asynchronous runtime on which the slower commands and the update and
// usage work run as tasks. The starter never waits for a task; a task answers
// whoever asked through what it captured.
//
// Thread safety: spawn may be called from any thread, including from a task.

#include <expected>
#include <functional>

#include "desktop/platform/error.h"

namespace tavo {

class TaskRuntime {
 public:
  using Task = std::move_only_function<void()>;

  virtual ~TaskRuntime() = default;

  // Starts `task` on one of the runtime's threads and returns at once. An
  // error means the task was dropped without running. A task must not throw.
  virtual std::expected<void, PlatformError> spawn(Task task) = 0;
};

}  // namespace tavo
