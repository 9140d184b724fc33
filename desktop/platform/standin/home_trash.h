#pragma once
// The Trash as the folder "$HOME/.Trash": an item moves in by rename under
// its own name, or under "<stem> <n><extension>" (n = 2, 3, …) when that
// name is taken, as the Finder names them. HOME is read at every call.
//
// Records "trash.move_to_trash" with the path; can be made to fail.
//
// Thread safety: every method may be called from any thread; moves are
// serialised so two items never take the same name.

#include <memory>
#include <mutex>

#include "desktop/platform/standin/recorder.h"
#include "desktop/platform/trash.h"

namespace tavo {

class HomeTrash final : public Trash {
 public:
  explicit HomeTrash(std::shared_ptr<Recorder> recorder);

  std::expected<std::filesystem::path, PlatformError> move_to_trash(const std::filesystem::path& path) override;

 private:
  const std::shared_ptr<Recorder> recorder_;
  std::mutex mutex_;
};

}  // namespace tavo
