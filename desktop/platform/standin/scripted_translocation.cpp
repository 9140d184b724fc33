/*
 * Keeps a map from normalised bundle paths to the original path the test gave, so "/a/./b.app" and
 * "/a/b.app" name the same bundle. is_translocated answers by presence in the map, and
 * original_path by the stored value, which may itself be empty.
 */
#include "desktop/platform/standin/scripted_translocation.h"

namespace tavo {

ScriptedTranslocation::ScriptedTranslocation(std::shared_ptr<Recorder> recorder) : recorder_(std::move(recorder)) {}

void ScriptedTranslocation::translocate(const std::filesystem::path& bundle,
                                        std::optional<std::filesystem::path> original) {
  std::lock_guard lock(mutex_);
  // Translocating the same bundle again replaces its original.
  bundles_.insert_or_assign(bundle.lexically_normal(), std::move(original));
}

std::expected<bool, PlatformError> ScriptedTranslocation::is_translocated(const std::filesystem::path& bundle) {
  recorder_->record("translocation.is_translocated", bundle.string());
  if (recorder_->should_fail("translocation.is_translocated")) {
    return std::unexpected(PlatformError{injected_failure("translocation.is_translocated")});
  }
  std::lock_guard lock(mutex_);
  // Only presence counts: a bundle translocated with no original still answers true.
  return bundles_.contains(bundle.lexically_normal());
}

std::optional<std::filesystem::path> ScriptedTranslocation::original_path(const std::filesystem::path& bundle) {
  recorder_->record("translocation.original_path", bundle.string());
  std::lock_guard lock(mutex_);
  const auto it = bundles_.find(bundle.lexically_normal());
  // original_path has no failure case: an unknown bundle and a bundle with no original both give
  // nothing.
  if (it == bundles_.end()) return std::nullopt;
  return it->second;
}

}  // namespace tavo
