#pragma once
// Whether an application bundle on disk is a valid copy of the running
// program: its code signature satisfies the running program's designated
// requirement, checked strictly over every architecture and nested code
// (the system's code-signing services: own code object, its designated
// requirement, a static code object of the bundle, its validity check).
//
// Thread safety: every method may be called from any thread.

#include <cstdint>
#include <expected>
#include <filesystem>

namespace tavo {

// Why a bundle was refused.
struct SignatureRefusal {
  enum class Kind : std::uint8_t {
    kStatus,          // a code-signing call answered `status`
    kNoRequirement,   // the running program has no designated requirement
    kNoPath,          // the bundle's path gives no file URL
  };
  Kind kind = Kind::kStatus;
  std::int32_t status = 0;  // with kStatus: the call's status code
  bool operator==(const SignatureRefusal&) const = default;
};

class CodeSigning {
 public:
  virtual ~CodeSigning() = default;

  // Accepts the bundle at `bundle` when it is signed as the running program.
  virtual std::expected<void, SignatureRefusal> check_same_signer(const std::filesystem::path& bundle) = 0;
};

}  // namespace tavo
