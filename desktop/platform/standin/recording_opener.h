#pragma once
// The opener as a test sees it: nothing is opened, every request is kept
// (how: "url", "path" or "reveal"; the address or path as given), the
// latest 100 of them, oldest first.
//
// Records "opener.open_url", "opener.open_path" and "opener.reveal_path"
// with the target as detail; each can be made to fail, and a failed
// request is not kept. After every kept request the whole list is
// announced as {"type": "opener", "opened": [{"how", "target"}, …]}.
//
// Thread safety: every method may be called from any thread.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/platform/opener.h"
#include "desktop/platform/standin/announce.h"
#include "desktop/platform/standin/recorder.h"

namespace tavo {

struct OpenedItem {
  std::string how;     // "url", "path" or "reveal"
  std::string target;  // the address or the path
  bool operator==(const OpenedItem&) const = default;
};

class RecordingOpener final : public Opener {
 public:
  explicit RecordingOpener(std::shared_ptr<Recorder> recorder);

  std::expected<void, PlatformError> open_url(std::string_view address) override;
  std::expected<void, PlatformError> open_path(const std::filesystem::path& path) override;
  std::expected<void, PlatformError> reveal_path(const std::filesystem::path& path) override;

  std::vector<OpenedItem> opened() const;
  void clear();

  void set_announcer(StandinAnnouncer announcer);

 private:
  std::expected<void, PlatformError> keep(std::string_view op, std::string how, std::string target);
  void announce();

  static constexpr std::size_t kKept = 100;

  const std::shared_ptr<Recorder> recorder_;
  std::recursive_mutex announce_mutex_;  // taken before mutex_, never after
  mutable std::mutex mutex_;
  std::deque<OpenedItem> opened_;
  StandinAnnouncer announcer_;
};

}  // namespace tavo
