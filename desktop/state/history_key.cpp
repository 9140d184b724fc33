#include "desktop/state/history_key.h"

#include <sodium.h>

#include <algorithm>

#include "core/vault.h"

namespace tavo {

namespace {

// Wipes the key material that passed through a temporary buffer.
struct Wipe {
  std::vector<std::uint8_t>& bytes;
  ~Wipe() { sodium_memzero(bytes.data(), bytes.size()); }
};

std::expected<HistoryKey, std::string> key_from_item(
    std::expected<std::vector<std::uint8_t>, KeychainStatus> item, const Keychain& keychain) {
  if (!item) return std::unexpected(keychain_error_text(keychain, item.error()));
  Wipe wipe{*item};
  if (item->size() != kHistoryKeyBytes) return std::unexpected(std::string("the key has a wrong size"));
  HistoryKey key;
  std::copy(item->begin(), item->end(), key.begin());
  return key;
}

}  // namespace

GenericPasswordQuery history_key_query(std::string_view app_identifier) {
  return GenericPasswordQuery{std::string(app_identifier), std::string(kHistoryKeyAccount)};
}

std::expected<std::vector<std::uint8_t>, KeychainStatus> read_keychain_key(
    Keychain& keychain, std::string_view app_identifier) {
  return keychain.copy_password(history_key_query(app_identifier));
}

std::string keychain_error_text(const Keychain& keychain, KeychainStatus status) {
  if (auto message = keychain.error_message(status)) return "Keychain: " + *message;
  return "Keychain: error code " + std::to_string(status);
}

std::expected<HistoryKey, std::string> obtain_history_key(Keychain& keychain,
                                                          std::string_view app_identifier) {
  auto item = read_keychain_key(keychain, app_identifier);
  if (item || item.error() != kErrSecItemNotFound) return key_from_item(std::move(item), keychain);

  HistoryKey fresh;
  random_bytes(fresh);
  const KeychainStatus added = keychain.add_password(history_key_query(app_identifier), fresh);
  if (added == kErrSecSuccess) return fresh;
  sodium_memzero(fresh.data(), fresh.size());

  // Another item exists after all (the read raced a creation, or the first
  // look-up failed spuriously). It may be the key of the history on disk,
  // so it is read again and never replaced.
  if (added == kErrSecDuplicateItem) {
    return key_from_item(read_keychain_key(keychain, app_identifier), keychain);
  }
  return std::unexpected(keychain_error_text(keychain, added));
}

}  // namespace tavo
