#pragma once
// The stand-in's memory of what the program asked of the platform, and its
// switchboard of failures. Every stand-in service records each call here as
// "service.operation" with a short detail, asks here whether the call is to
// fail, and reports main-thread-only calls made on another thread.
//
// Tests read the records to assert what was done and in which order, make an
// operation fail on demand, and check that no thread rule was broken.
//
// Thread safety: every method may be called from any thread.

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tavo {

class MainLoop;

struct RecordedCall {
  std::string op;      // "pasteboard.clear", "workspace.activate", ...
  std::string detail;  // arguments in short, as the service writes them
  std::thread::id thread;
};

class Recorder {
 public:
  // Keeps at most `capacity` calls (the oldest go first), so a long run of
  // the program does not grow without end.
  explicit Recorder(std::size_t capacity = 1 << 16);

  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  void record(std::string_view op, std::string detail = {});

  std::vector<RecordedCall> calls() const;
  // The calls of one operation, oldest first.
  std::vector<RecordedCall> calls(std::string_view op) const;
  // The operation names of every call, oldest first, optionally only those
  // starting with `prefix` ("pasteboard.").
  std::vector<std::string> ops(std::string_view prefix = {}) const;
  std::size_t count(std::string_view op) const;
  void clear_calls();

  // Makes the next `times` calls of `op` fail; a negative count makes every
  // call fail until heal().
  void fail(std::string_view op, int times = -1);
  void heal(std::string_view op);
  void heal_all();
  // Asked by a service at each call of `op`: true when the call is to fail
  // (and counts one failure down).
  bool should_fail(std::string_view op);

  // Records that `op` was called off the main thread and answers false, or
  // answers true on the main thread.
  bool require_main(const MainLoop& loop, std::string_view op);
  std::vector<std::string> violations() const;
  void clear_violations();

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<RecordedCall> calls_;
  std::map<std::string, int, std::less<>> failures_;
  std::vector<std::string> violations_;
};

// The message of an injected failure, so tests can tell it from others.
std::string injected_failure(std::string_view op);

}  // namespace tavo
