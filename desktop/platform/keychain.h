#pragma once
// The user's Keychain, as far as the program uses it: generic passwords
// found by service and account. Statuses are the system's OSStatus values;
// the ones the program tells apart are named below.
//
// Thread safety: implementations may be called from any thread; calls are
// serialised inside. Ownership: the Platform aggregate owns the Keychain for
// the life of the process.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavo {

using KeychainStatus = std::int32_t;

inline constexpr KeychainStatus kErrSecSuccess = 0;
inline constexpr KeychainStatus kErrSecParam = -50;
inline constexpr KeychainStatus kErrSecAuthFailed = -25293;
inline constexpr KeychainStatus kErrSecDuplicateItem = -25299;
inline constexpr KeychainStatus kErrSecItemNotFound = -25300;
inline constexpr KeychainStatus kErrSecInteractionNotAllowed = -25308;

// The attributes that identify one generic password.
struct GenericPasswordQuery {
  std::string service;
  std::string account;
};

class Keychain {
 public:
  virtual ~Keychain() = default;

  // The data of the one item that matches, or the status of the failed
  // look-up (kErrSecItemNotFound when there is none).
  virtual std::expected<std::vector<std::uint8_t>, KeychainStatus> copy_password(
      const GenericPasswordQuery& query) = 0;

  // Adds an item holding `data`. kErrSecDuplicateItem when an item with the
  // same service and account exists already; that item is left unchanged.
  virtual KeychainStatus add_password(const GenericPasswordQuery& query,
                                      std::span<const std::uint8_t> data) = 0;

  // The system's description of a status, or none when it has no text.
  virtual std::optional<std::string> error_message(KeychainStatus status) const = 0;
};

}  // namespace tavo
