#pragma once
// Stand-in key poster: keeps every posted key event in order and records it
// ("keys.post", detail "<code> <flags in hex> down|up"). A failure injected
// for "keys.post" makes that event not posted. Tests can wait for events
// that a background thread posts.
//
// Thread safety: every method may be called from any thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "desktop/platform/key_poster.h"
#include "desktop/platform/standin/recorder.h"

namespace tavo {

struct PostedKey {
  std::uint16_t key_code = 0;
  std::uint64_t flags = 0;
  bool down = false;
  bool operator==(const PostedKey&) const = default;
};

class RecordingKeyPoster final : public KeyPoster {
 public:
  explicit RecordingKeyPoster(std::shared_ptr<Recorder> recorder);

  bool post_key(std::uint16_t key_code, std::uint64_t flags, bool down) override;

  std::vector<PostedKey> posted() const;
  // Waits (real time) until at least `n` events were posted; whether they were.
  bool await_posted(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  const std::shared_ptr<Recorder> recorder_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<PostedKey> posted_;
};

}  // namespace tavo
