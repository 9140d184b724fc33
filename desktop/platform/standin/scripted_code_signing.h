#pragma once
// Code signatures as a test describes them: every bundle passes the check
// until refuse() sets the refusal that every later check answers.
//
// Records "code_signing.check_same_signer" with the bundle's path.
//
// Thread safety: every method may be called from any thread.

#include <memory>
#include <mutex>
#include <optional>

#include "desktop/platform/code_signing.h"
#include "desktop/platform/standin/recorder.h"

namespace tavo {

class ScriptedCodeSigning final : public CodeSigning {
 public:
  explicit ScriptedCodeSigning(std::shared_ptr<Recorder> recorder);

  std::expected<void, SignatureRefusal> check_same_signer(const std::filesystem::path& bundle) override;

  // The refusal of every later check; none lets them pass again.
  void refuse(std::optional<SignatureRefusal> refusal);

 private:
  const std::shared_ptr<Recorder> recorder_;
  std::mutex mutex_;
  std::optional<SignatureRefusal> refusal_;
};

}  // namespace tavo
