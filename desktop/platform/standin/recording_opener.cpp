/*
 * Each open or reveal goes through keep, which records the call, may fail it, appends the item to
 * a deque trimmed to kKept entries, and then announces the whole list. announce takes
 * announce_mutex_ before mutex_, copies the announcer and the list under mutex_, and calls the
 * announcer with mutex_ released. Because announce_mutex_ is recursive, an announcer may read
 * opened() or cause another announcement on the same thread.
 */
#include "desktop/platform/standin/recording_opener.h"

#include <utility>

namespace tavo {

RecordingOpener::RecordingOpener(std::shared_ptr<Recorder> recorder) : recorder_(std::move(recorder)) {}

std::expected<void, PlatformError> RecordingOpener::open_url(std::string_view address) {
  return keep("opener.open_url", "url", std::string(address));
}

std::expected<void, PlatformError> RecordingOpener::open_path(const std::filesystem::path& path) {
  return keep("opener.open_path", "path", path.string());
}

std::expected<void, PlatformError> RecordingOpener::reveal_path(const std::filesystem::path& path) {
  return keep("opener.reveal_path", "reveal", path.string());
}

std::vector<OpenedItem> RecordingOpener::opened() const {
  std::lock_guard lock(mutex_);
  // The deque is copied into a vector, oldest item first.
  return {opened_.begin(), opened_.end()};
}

void RecordingOpener::clear() {
  {
    std::lock_guard lock(mutex_);
    opened_.clear();
  }
  // Clearing also announces, sending an empty list when an announcer is set.
  announce();
}

std::expected<void, PlatformError> RecordingOpener::keep(std::string_view op, std::string how, std::string target) {
  // The request is recorded before the failure check, so a failed request counts as a call but is
  // not kept.
  recorder_->record(op, target);
  if (recorder_->should_fail(op)) return std::unexpected(PlatformError{injected_failure(op)});
  {
    std::lock_guard lock(mutex_);
    opened_.push_back({std::move(how), std::move(target)});
    // At most kKept items are kept: the 101st pushes out the oldest.
    if (opened_.size() > kKept) opened_.pop_front();
  }
  // announce is called only after mutex_ is released, because it takes mutex_ itself and
  // std::mutex does not re-enter.
  announce();
  return {};
}

void RecordingOpener::set_announcer(StandinAnnouncer announcer) {
  {
    std::lock_guard lock(mutex_);
    announcer_ = std::move(announcer);
  }
  // Setting an announcer sends the current list at once.
  announce();
}

void RecordingOpener::announce() {
  std::lock_guard order(announce_mutex_);
  StandinAnnouncer announcer;
  nlohmann::ordered_json opened = nlohmann::ordered_json::array();
  {
    std::lock_guard lock(mutex_);
    // Without an announcer nothing is sent.
    if (!announcer_) return;
    announcer = announcer_;
    for (const OpenedItem& item : opened_) opened.push_back({{"how", item.how}, {"target", item.target}});
  }
  // The announcer runs with only announce_mutex_ held, so announcements leave in the order the
  // changes were made.
  announcer(nlohmann::ordered_json{{"type", "opener"}, {"opened", std::move(opened)}});
}

}  // namespace tavo
