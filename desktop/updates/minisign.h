#pragma once
// Signatures of update packages in the minisign format, checked with
// libsodium's Ed25519.
//
// Public key: the updater's setting is the Base64 text of a minisign
// public-key file (an "untrusted comment:" line, then a line holding the
// Base64 of "Ed", an 8-byte key id and the 32-byte Ed25519 key).
//
// Signature file: "untrusted comment:" line; the Base64 of the algorithm
// ("Ed" signs the file itself, "ED" its BLAKE2b-512 hash), the key id and
// the 64-byte signature; a "trusted comment:" line; the Base64 of the
// 64-byte global signature over the signature and the trusted comment's
// text. The trusted comment holds tab-separated "name:value" fields; the
// field "version" names the version the package was signed for.
//
// Pure functions apart from verify_file, which reads one file. Any thread.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavo {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers the file's BLAKE2b-512 hash
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Failure texts (the updater answers them to the page and the log).
inline constexpr std::string_view kBadPublicKey = "the updater's public key is not valid";
inline constexpr std::string_view kBadSignatureFormat = "the update's signature is not in the minisign format";
inline constexpr std::string_view kUnknownAlgorithm = "the update's signature uses an unknown algorithm";
inline constexpr std::string_view kWrongKey = "the update was signed with another key than the updater's";
inline constexpr std::string_view kBadGlobalSignature = "the update's trusted comment does not match its signature";
inline constexpr std::string_view kNoSignedVersion = "the update's signature does not name the version it was signed for";
inline constexpr std::string_view kBadFileSignature = "the update's signature does not match the downloaded package";

// `base64_file`: the Base64 of the whole public-key file, as the updater's
// settings hold it.
std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view base64_file);

// `base64_file`: the Base64 of the whole signature file, as the manifest
// holds it.
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view base64_file);

// The key id and the global signature: afterwards the trusted comment is
// the key holder's.
std::expected<void, std::string> verify_trusted_comment(const MinisignKey& key, const MinisignSignature& signature);

// The "version" field of the trusted comment, if it has one.
std::optional<std::string> signed_version(const MinisignSignature& signature);

// The signature over the file's bytes (or their hash).
std::expected<void, std::string> verify_file(const MinisignKey& key, const MinisignSignature& signature,
                                             const std::filesystem::path& file);

}  // namespace tavo
