#pragma once
// The vault seals and opens every sensitive value that reaches the disk and
// makes the keyed hashes that detect duplicates.
//
// Sealed-value format: 0x01, a 24-byte random nonce, the XChaCha20-Poly1305
// ciphertext, the 16-byte tag — always 41 bytes longer than the plaintext.
// The associated data is the field kind's label, so a value sealed for one
// kind of field does not open as another. Keys come from the 32-byte history
// key through BLAKE3's key-derivation mode.
//
// Everything here is stateless and may run on any thread at any time.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"

namespace tavo {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct VaultKeys {
  std::array<std::uint8_t, 32> cipher{};  // XChaCha20-Poly1305 key
  std::array<std::uint8_t, 32> hash{};    // BLAKE3 key for keyed hashes
  bool operator==(const VaultKeys&) const = default;
};

enum class FieldKind : std::uint8_t {
  ClipText = 0,
  ClipFiles = 1,
  ClipHtml = 2,
  ClipRtf = 3,
  ClipSourceApp = 4,
  ClipSourceBundle = 5,
  CollectionName = 6,
  Picture = 7,
  Thumbnail = 8,
  AppIcon = 9,
  KeyCheck = 11,
};

// The associated-data label of a field kind. Never changes for a history.
std::string_view field_label(FieldKind kind);

inline constexpr std::uint8_t kSealFormat = 0x01;
inline constexpr std::size_t kSealOverhead = 41;  // format + nonce + tag

VaultKeys derive_vault_keys(const std::array<std::uint8_t, 32>& root);
// Keys from a fresh random root that is not kept (the in-memory history).
VaultKeys fresh_keys();

Bytes seal(const VaultKeys& keys, FieldKind kind, ByteView plain);
inline Bytes seal(const VaultKeys& keys, FieldKind kind, std::string_view plain) {
  return seal(keys, kind, as_bytes(plain));
}

// The plaintext, or nothing when the value is empty, of another format,
// shorter than 41 bytes, or does not verify (wrong key, kind or bytes).
std::optional<Bytes> open_sealed(const VaultKeys& keys, FieldKind kind, ByteView sealed);

// The same, straight into a string (loading opens every text of the history
// at start-up); nothing also when the plaintext is not valid UTF-8.
std::optional<std::string> open_sealed_text(const VaultKeys& keys, FieldKind kind, ByteView sealed);
// The same into `buffer`, whose storage is reused from one call to the next
// (loading opens a short source name for nearly every clip); false, with
// `buffer` unspecified, when the value does not open or is not UTF-8.
bool open_sealed_text_into(const VaultKeys& keys, FieldKind kind, ByteView sealed, std::string& buffer);

Hash32 keyed_hash(const VaultKeys& keys, ByteView data);
Hash32 content_hash(const VaultKeys& keys, ByteView data);
Hash32 text_hash(const VaultKeys& keys, std::string_view text);
Hash32 files_hash(const VaultKeys& keys, const std::vector<std::string>& paths);

// Plain (unkeyed) BLAKE3 digest.
Hash32 plain_hash(ByteView data);

std::string hash_hex(const Hash32& hash);  // 64 lower-case hex characters
std::string short_id(const Hash32& hash);  // its first 16

// Fills `out` from the operating system's random source; panics on failure.
void random_bytes(std::span<std::uint8_t> out);

}  // namespace tavo
