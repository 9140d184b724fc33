/*
 * Implements sealing, opening and hashing with libsodium's XChaCha20-Poly1305 and BLAKE3. Two
 * subkeys come from one 32-byte root through BLAKE3's derive-key mode, each under its own fixed
 * context string. seal writes the format byte, a fresh random nonce, then ciphertext and tag, with
 * the field kind's label bound as associated data. open_sealed and both text openers share
 * well_formed and open_into; the text openers add a UTF-8 check. Content and file-list hashes take
 * a BLAKE3 digest first and then key that digest with the hash subkey.
 */
#include "core/vault.h"

#include <blake3.h>
#include <sodium.h>
#include <unistd.h>

#include <cstring>

#include "core/panic.h"
#include "core/text.h"

namespace tavo {

namespace {

// Key-derivation contexts: product word, version tag, what the key is for.
// Their lengths (25, 23, 28) are part of the history format.
constexpr std::string_view kCipherContext = "tavo 2026-12 field cipher";
// Changing any context string changes every derived key or file hash, so values sealed or hashed
// under the old one no longer open or match.
constexpr std::string_view kHashContext = "tavo 2026-12 keyed hash";
constexpr std::string_view kFilesContext = "tavo 2026-12 file paths hash";
static_assert(kCipherContext.size() == 25 && kHashContext.size() == 23 && kFilesContext.size() == 28);

// 24-byte nonce and 16-byte tag. Together with the format byte this gives 1+24+16=41, which the
// assertion below ties to the header's overhead.
constexpr std::size_t kNonceLen = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagLen = crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(1 + kNonceLen + kTagLen == kSealOverhead);

// XChaCha20-Poly1305 limit: 2^38 - 64 bytes of plaintext.
constexpr std::uint64_t kMaxPlain = (std::uint64_t{1} << 38) - 64;

// The static is initialised once, on the first call, and C++ makes that initialisation
// thread-safe. A failed init panics on that call and on every later one.
void ensure_sodium() {
  static const bool ok = sodium_init() >= 0;
  if (!ok) panic("libsodium could not be initialised");
}

// The _raw variant takes the context as a pointer and length rather than a NUL-terminated string.
std::array<std::uint8_t, 32> derive(std::string_view context, ByteView material) {
  blake3_hasher h;
  blake3_hasher_init_derive_key_raw(&h, context.data(), context.size());
  blake3_hasher_update(&h, material.data(), material.size());
  std::array<std::uint8_t, 32> out;
  blake3_hasher_finalize(&h, out.data(), out.size());
  return out;
}

}  // namespace

// Each label is the associated data for its kind, so renaming one stops every value already sealed
// under that kind from opening. The panic is reached only for a value outside the listed
// enumerators.
std::string_view field_label(FieldKind kind) {
  switch (kind) {
    case FieldKind::ClipText: return "tavo clip text";
    case FieldKind::ClipFiles: return "tavo clip files";
    case FieldKind::ClipHtml: return "tavo clip html";
    case FieldKind::ClipRtf: return "tavo clip rtf";
    case FieldKind::ClipSourceApp: return "tavo clip source app";
    case FieldKind::ClipSourceBundle: return "tavo clip source bundle";
    case FieldKind::CollectionName: return "tavo collection name";
    case FieldKind::Picture: return "tavo picture";
    case FieldKind::Thumbnail: return "tavo thumbnail";
    case FieldKind::AppIcon: return "tavo app icon";
    case FieldKind::KeyCheck: return "tavo key check";
  }
  panic("unknown field kind");
}

void random_bytes(std::span<std::uint8_t> out) {
  // getentropy serves at most 256 bytes per call.
  for (std::size_t off = 0; off < out.size(); off += 256) {
    // For 600 bytes the loop asks for 256, 256, then 88.
    const std::size_t n = std::min<std::size_t>(256, out.size() - off);
    if (getentropy(out.data() + off, n) != 0) panic("the system's random source failed");
  }
}

VaultKeys derive_vault_keys(const std::array<std::uint8_t, 32>& root) {
  VaultKeys keys;
  // Each subkey comes from the root under its own context, so the cipher key and the hash key
  // differ and the root itself is never used as a key.
  keys.cipher = derive(kCipherContext, root);
  keys.hash = derive(kHashContext, root);
  return keys;
}

VaultKeys fresh_keys() {
  std::array<std::uint8_t, 32> root;
  random_bytes(root);
  VaultKeys keys = derive_vault_keys(root);
  // sodium_memzero clears the root in a way the compiler may not remove as a dead store.
  sodium_memzero(root.data(), root.size());
  return keys;
}

Bytes seal(const VaultKeys& keys, FieldKind kind, ByteView plain) {
  if (plain.size() > kMaxPlain) panic("XChaCha20-Poly1305 encrypts any message that fits in memory");
  ensure_sodium();
  const std::string_view label = field_label(kind);
  // Layout: out[0] is the format byte, out[1..24] the nonce, then plain.size() bytes of ciphertext
  // followed by the 16-byte tag. The combined encrypt writes ciphertext and tag together, so 5
  // bytes of plaintext give 46 bytes.
  Bytes out(plain.size() + kSealOverhead);
  out[0] = kSealFormat;
  std::uint8_t* nonce = out.data() + 1;
  // A new random nonce for every seal, so sealing the same value twice gives different bytes.
  random_bytes({nonce, kNonceLen});
  unsigned long long written = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      out.data() + 1 + kNonceLen, &written, plain.data(), plain.size(),
      reinterpret_cast<const unsigned char*>(label.data()), label.size(), nullptr, nonce,
      keys.cipher.data());
  return out;
}

namespace {

// Checks the format and decrypts into `out`, which holds exactly the
// plaintext length (sealed.size() - 41). False when the value does not open.
bool open_into(const VaultKeys& keys, FieldKind kind, ByteView sealed, std::uint8_t* out) {
  // The detached decrypt is used because the tag sits right after the ciphertext: body points just
  // past the nonce, and body+plain_len points at the tag.
  ensure_sodium();
  const std::string_view label = field_label(kind);
  const std::uint8_t* nonce = sealed.data() + 1;
  const std::uint8_t* body = nonce + kNonceLen;
  const std::size_t plain_len = sealed.size() - kSealOverhead;
  return crypto_aead_xchacha20poly1305_ietf_decrypt_detached(
             out, nullptr, body, plain_len, body + plain_len,
             reinterpret_cast<const unsigned char*>(label.data()), label.size(), nonce,
             keys.cipher.data()) == 0;
}

bool well_formed(ByteView sealed) {
  // The size check keeps `sealed.size() - kSealOverhead` from underflowing in the callers. Testing
  // for empty first keeps sealed[0] in range.
  return !sealed.empty() && sealed[0] == kSealFormat && sealed.size() >= kSealOverhead;
}

}  // namespace

std::optional<Bytes> open_sealed(const VaultKeys& keys, FieldKind kind, ByteView sealed) {
  if (!well_formed(sealed)) return std::nullopt;
  // A value of exactly 41 bytes opens to an empty plaintext.
  Bytes plain(sealed.size() - kSealOverhead);
  if (!open_into(keys, kind, sealed, plain.data())) return std::nullopt;
  return plain;
}

std::optional<std::string> open_sealed_text(const VaultKeys& keys, FieldKind kind, ByteView sealed) {
  std::string out;
  if (!open_sealed_text_into(keys, kind, sealed, out)) return std::nullopt;
  return out;
}

bool open_sealed_text_into(const VaultKeys& keys, FieldKind kind, ByteView sealed, std::string& buffer) {
  if (!well_formed(sealed)) return false;
  const std::size_t plain_len = sealed.size() - kSealOverhead;
  bool opened = false;
  // Sized without zeroing first: every byte is written by the opening. The
  // callback's own size argument is not used: libstdc++ 12 passes the grown
  // capacity there, not the requested size.
  buffer.resize_and_overwrite(plain_len, [&](char* buf, std::size_t) {
    opened = open_into(keys, kind, sealed, reinterpret_cast<std::uint8_t*>(buf));
    return plain_len;
  });
  // Short-circuit: the UTF-8 check runs only when decryption succeeded.
  return opened && text::is_valid_utf8(buffer);
}

Hash32 plain_hash(ByteView data) {
  blake3_hasher h;
  blake3_hasher_init(&h);
  blake3_hasher_update(&h, data.data(), data.size());
  Hash32 out;
  blake3_hasher_finalize(&h, out.data(), out.size());
  return out;
}

Hash32 keyed_hash(const VaultKeys& keys, ByteView data) {
  blake3_hasher h;
  blake3_hasher_init_keyed(&h, keys.hash.data());
  blake3_hasher_update(&h, data.data(), data.size());
  Hash32 out;
  blake3_hasher_finalize(&h, out.data(), out.size());
  return out;
}

// Two steps: an unkeyed digest of the data, then that 32-byte digest keyed with the hash subkey.
// text_hash therefore equals content_hash of the same bytes.
Hash32 content_hash(const VaultKeys& keys, ByteView data) {
  const Hash32 digest = plain_hash(data);
  return keyed_hash(keys, digest);
}

Hash32 text_hash(const VaultKeys& keys, std::string_view text) {
  return content_hash(keys, as_bytes(text));
}

Hash32 files_hash(const VaultKeys& keys, const std::vector<std::string>& paths) {
  blake3_hasher h;
  blake3_hasher_init_derive_key_raw(&h, kFilesContext.data(), kFilesContext.size());
  // A zero byte before each path makes {"ab"} and {"a","b"} feed different input, and makes the
  // order of paths matter. An empty list finalizes the derive-key state without any input.
  static constexpr std::uint8_t kZero = 0;
  for (const std::string& path : paths) {
    blake3_hasher_update(&h, &kZero, 1);
    blake3_hasher_update(&h, path.data(), path.size());
  }
  Hash32 digest;
  blake3_hasher_finalize(&h, digest.data(), digest.size());
  return keyed_hash(keys, digest);
}

std::string hash_hex(const Hash32& hash) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(64, '0');
  for (std::size_t i = 0; i < hash.size(); ++i) {
    // High nibble first: 0x0A becomes "0a" and 0xFF becomes "ff".
    out[2 * i] = kHex[hash[i] >> 4];
    out[2 * i + 1] = kHex[hash[i] & 0x0F];
  }
  return out;
}

// 16 hex characters, that is, the first 8 bytes of the hash.
std::string short_id(const Hash32& hash) { return hash_hex(hash).substr(0, 16); }

}  // namespace tavo
