#pragma once
// The 32-byte history key, from which the vault keys are derived. It lives
// only in the Keychain, as the generic password with the application
// identifier as service and "history key" as account, and is created there
// with fresh random bytes on the first run. It is never logged or shown.
//
// Thread safety: runs once, on the main thread, during setup; the Keychain
// serialises its own calls.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/platform/keychain.h"

namespace tavo {

inline constexpr std::string_view kHistoryKeyAccount = "history key";
inline constexpr std::size_t kHistoryKeyBytes = 32;

using HistoryKey = std::array<std::uint8_t, kHistoryKeyBytes>;

GenericPasswordQuery history_key_query(std::string_view app_identifier);

// The item's data, or the status of the failed read.
std::expected<std::vector<std::uint8_t>, KeychainStatus> read_keychain_key(
    Keychain& keychain, std::string_view app_identifier);

// "Keychain: " and the system's text for `status`, or "Keychain: error code
// N" when the system has none.
std::string keychain_error_text(const Keychain& keychain, KeychainStatus status);

// Reads the key, or creates it when the Keychain has none. The error is the
// text the caller logs: "the key has a wrong size" or a Keychain error text.
// An existing item is never overwritten: when adding finds one that the
// first read missed, it is read again and used; when it still cannot be
// read, the error is reported and the item stays as it is, since it may be
// the only key that opens the history on disk.
std::expected<HistoryKey, std::string> obtain_history_key(Keychain& keychain,
                                                          std::string_view app_identifier);

}  // namespace tavo
