#pragma once
// Stand-in opener: opens nothing, keeps every address it was asked to open,
// in order, and records the call ("opener.open_url", detail the address). A
// failure injected for "opener.open_url" makes that call fail and keeps
// nothing. After every address kept, the whole list is announced as
// {"type": "opener", "opened": [...]}.
//
// Thread safety: every method may be called from any thread.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/platform/opener.h"
#include "desktop/platform/standin/announce.h"
#include "desktop/platform/standin/recorder.h"

namespace tavo {

class RecordingOpener final : public Opener {
 public:
  explicit RecordingOpener(std::shared_ptr<Recorder> recorder);

  std::expected<void, PlatformError> open_url(std::string_view address) override;

  // The addresses opened so far, oldest first.
  std::vector<std::string> opened() const;

  void set_announcer(StandinAnnouncer announcer);

 private:
  void announce();

  const std::shared_ptr<Recorder> recorder_;
  std::recursive_mutex announce_mutex_;  // taken before mutex_, never after
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
  StandinAnnouncer announcer_;
};

}  // namespace tavo
