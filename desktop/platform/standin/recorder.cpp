#include "desktop/platform/standin/recorder.h"

#include "desktop/platform/main_loop.h"

namespace tavo {

// A capacity of zero is raised to one, since record pops the oldest call when the size equals the
// capacity and an empty deque has nothing to pop.
Recorder::Recorder(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

void Recorder::record(std::string_view op, std::string detail) {
  std::lock_guard lock(mutex_);
  // When full, the oldest call goes first: with capacity 2, three records leave the second and the
  // third.
  if (calls_.size() == capacity_) calls_.pop_front();
  calls_.push_back({std::string(op), std::move(detail), std::this_thread::get_id()});
}

std::vector<RecordedCall> Recorder::calls() const {
  std::lock_guard lock(mutex_);
  return {calls_.begin(), calls_.end()};
}

std::vector<RecordedCall> Recorder::calls(std::string_view op) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedCall> out;
  for (const auto& c : calls_) {
    if (c.op == op) out.push_back(c);
  }
  return out;
}

std::vector<std::string> Recorder::ops(std::string_view prefix) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& c : calls_) {
    if (c.op.starts_with(prefix)) out.push_back(c.op);
  }
  return out;
}

std::size_t Recorder::count(std::string_view op) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& c : calls_) n += c.op == op ? 1 : 0;
  return n;
}

void Recorder::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void Recorder::fail(std::string_view op, int times) {
  std::lock_guard lock(mutex_);
  // A count of zero disarms the operation, as heal does.
  if (times == 0) {
    failures_.erase(std::string(op));
    return;
  }
  // Arming again replaces the remaining count rather than adding to it.
  failures_.insert_or_assign(std::string(op), times);
}

void Recorder::heal(std::string_view op) {
  std::lock_guard lock(mutex_);
  if (auto it = failures_.find(op); it != failures_.end()) failures_.erase(it);
}

void Recorder::heal_all() {
  std::lock_guard lock(mutex_);
  failures_.clear();
}

bool Recorder::should_fail(std::string_view op) {
  std::lock_guard lock(mutex_);
  auto it = failures_.find(op);
  if (it == failures_.end()) return false;
  // A positive count goes down and is removed at zero, so fail(op, 1) fails once and the next call
  // passes. A negative count is never decremented and keeps failing until heal.
  if (it->second > 0 && --it->second == 0) failures_.erase(it);
  return true;
}

bool Recorder::require_main(const MainLoop& loop, std::string_view op) {
  // The loop is asked before the lock is taken; only a violation touches the shared list.
  if (loop.is_main_thread()) return true;
  std::lock_guard lock(mutex_);
  violations_.push_back(std::string(op) + " called off the main thread");
  return false;
}

std::vector<std::string> Recorder::violations() const {
  std::lock_guard lock(mutex_);
  return violations_;
}

void Recorder::clear_violations() {
  std::lock_guard lock(mutex_);
  violations_.clear();
}

std::string injected_failure(std::string_view op) {
  return "stand-in failure: " + std::string(op);
}

}  // namespace tavo
