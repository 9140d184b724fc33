/*
 * Every check is recorded, then answers with the refusal set by refuse, or passes when none is
 * set; refuse(std::nullopt) clears it.
 */
#include "desktop/platform/standin/scripted_code_signing.h"

namespace tavo {

ScriptedCodeSigning::ScriptedCodeSigning(std::shared_ptr<Recorder> recorder) : recorder_(std::move(recorder)) {}

void ScriptedCodeSigning::refuse(std::optional<SignatureRefusal> refusal) {
  std::lock_guard lock(mutex_);
  refusal_ = refusal;
}

std::expected<void, SignatureRefusal> ScriptedCodeSigning::check_same_signer(const std::filesystem::path& bundle) {
  // The call is recorded before the lock is taken, whether the check passes or not.
  recorder_->record("code_signing.check_same_signer", bundle.string());
  std::lock_guard lock(mutex_);
  if (refusal_) return std::unexpected(*refusal_);
  return {};
}

}  // namespace tavo
