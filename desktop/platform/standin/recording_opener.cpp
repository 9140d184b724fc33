#include "desktop/platform/standin/recording_opener.h"

#include <utility>

namespace tavo {

namespace {
constexpr std::string_view kOpenUrl = "opener.open_url";
}

RecordingOpener::RecordingOpener(std::shared_ptr<Recorder> recorder) : recorder_(std::move(recorder)) {}

std::expected<void, PlatformError> RecordingOpener::open_url(std::string_view address) {
  recorder_->record(kOpenUrl, std::string(address));
  if (recorder_->should_fail(kOpenUrl)) return std::unexpected(PlatformError{injected_failure(kOpenUrl)});
  {
    std::lock_guard lock(mutex_);
    opened_.emplace_back(address);
  }
  announce();
  return {};
}

std::vector<std::string> RecordingOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

void RecordingOpener::set_announcer(StandinAnnouncer announcer) {
  {
    std::lock_guard lock(mutex_);
    announcer_ = std::move(announcer);
  }
  announce();
}

void RecordingOpener::announce() {
  // Announcements leave in the order of the changes they describe.
  std::lock_guard order(announce_mutex_);
  StandinAnnouncer announcer;
  nlohmann::ordered_json message;
  {
    std::lock_guard lock(mutex_);
    if (!announcer_) return;
    announcer = announcer_;
    message = {{"type", "opener"}, {"opened", opened_}};
  }
  announcer(message);
}

}  // namespace tavo
