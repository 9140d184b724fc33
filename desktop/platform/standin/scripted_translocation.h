#pragma once
// Translocation as a test describes it: no bundle runs translocated until
// translocate() names one, with the original path the system would report
// for it (or none, when the system reports no original).
//
// Records "translocation.is_translocated" and "translocation.original_path"
// with the path; is_translocated can be made to fail.
//
// Thread safety: every method may be called from any thread.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "desktop/platform/standin/recorder.h"
#include "desktop/platform/translocation.h"

namespace tavo {

class ScriptedTranslocation final : public Translocation {
 public:
  explicit ScriptedTranslocation(std::shared_ptr<Recorder> recorder);

  std::expected<bool, PlatformError> is_translocated(const std::filesystem::path& bundle) override;
  std::optional<std::filesystem::path> original_path(const std::filesystem::path& bundle) override;

  // Makes `bundle` run translocated, opened from `original` when given.
  void translocate(const std::filesystem::path& bundle, std::optional<std::filesystem::path> original);

 private:
  const std::shared_ptr<Recorder> recorder_;
  std::mutex mutex_;
  std::map<std::filesystem::path, std::optional<std::filesystem::path>> bundles_;
};

}  // namespace tavo
