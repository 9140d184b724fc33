/*
 * Each key event is recorded first, and unless a failure is injected it is appended under the
 * mutex. Waiters are then woken, so await_posted can block until a background thread has posted
 * enough events.
 */
#include "desktop/platform/standin/recording_key_poster.h"

#include <cstdio>
#include <string>

namespace tavo {

RecordingKeyPoster::RecordingKeyPoster(std::shared_ptr<Recorder> recorder) : recorder_(std::move(recorder)) {}

bool RecordingKeyPoster::post_key(std::uint16_t key_code, std::uint64_t flags, bool down) {
  // 64 bytes is more than the longest detail needs. For example, code 8 with flags 0x100000 going
  // down gives "8 0x100000 down", and zero flags print as "0" because %# adds no prefix to zero.
  char detail[64];
  std::snprintf(detail, sizeof detail, "%u %#llx %s", static_cast<unsigned>(key_code),
                static_cast<unsigned long long>(flags), down ? "down" : "up");
  recorder_->record("keys.post", detail);
  // The call is recorded before the failure check, so a failed post still shows in the log but not
  // in posted().
  if (recorder_->should_fail("keys.post")) return false;
  {
    std::lock_guard lock(mutex_);
    posted_.push_back({key_code, flags, down});
  }
  // The notify comes after the lock is released, so a woken waiter can take the mutex at once.
  changed_.notify_all();
  return true;
}

std::vector<PostedKey> RecordingKeyPoster::posted() const {
  std::lock_guard lock(mutex_);
  return posted_;
}

bool RecordingKeyPoster::await_posted(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate is checked again after every wakeup. The result is its last value, so reaching n
  // just as the timeout ends still counts as true.
  return changed_.wait_for(lock, timeout, [&] { return posted_.size() >= n; });
}

}  // namespace tavo
