/*
 * Opens a sealed field back into text. A sealed value is one format byte, an XChaCha20-Poly1305
 * nonce, the ciphertext and a detached tag, and the field's label is the authenticated data, so a
 * value opened under another field kind fails. is_utf8 then rejects any plaintext that is not
 * well-formed UTF-8, and it skips eight ASCII bytes at a time.
 */
#include "core/sealed_text.h"

#include <sodium.h>

#include <cstring>

namespace tavo {

namespace {
constexpr std::size_t kNonceLen = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagLen = crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(1 + kNonceLen + kTagLen == kSealOverhead);

// True when none of the eight bytes has its high bit set; memcpy reads them with no alignment
// requirement.
inline bool ascii_word(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return (w & 0x8080808080808080ULL) == 0;
}

inline bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }
}  // namespace

bool is_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    if (end - p >= 8 && ascii_word(p)) {
      p += 8;
      continue;
    }
    const unsigned char b = *p;
    if (b < 0x80) {
      ++p;
    } else if (b >= 0xC2 && b <= 0xDF) {
      if (end - p < 2 || !continuation(p[1])) return false;
      p += 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      if (end - p < 3 || !continuation(p[1]) || !continuation(p[2])) return false;
      if (b == 0xE0 && p[1] < 0xA0) return false;   // overlong
      if (b == 0xED && p[1] > 0x9F) return false;   // surrogates
      p += 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      if (end - p < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3])) return false;
      if (b == 0xF0 && p[1] < 0x90) return false;   // overlong
      if (b == 0xF4 && p[1] > 0x8F) return false;   // above U+10FFFF
      p += 4;
    } else {
      return false;  // continuation byte, C0, C1 or F5..FF
    }
  }
  return true;
}

std::optional<std::string> open_sealed_text(const VaultKeys& keys, FieldKind kind, ByteView sealed) {
  // The format byte is checked before the length; a value shorter than the 41-byte framing (1 + 24
  // + 16) has nothing to open.
  if (sealed.empty() || sealed[0] != kSealFormat || sealed.size() < kSealOverhead) return std::nullopt;
  static const bool ready = sodium_init() >= 0;
  if (!ready) return std::nullopt;
  const std::string_view label = field_label(kind);
  const std::uint8_t* nonce = sealed.data() + 1;
  const std::uint8_t* body = nonce + kNonceLen;
  // Example: a 46-byte value holds 5 plaintext bytes, and the tag is its last 16.
  const std::size_t plain_len = sealed.size() - kSealOverhead;
  std::string out;
  bool opened = false;
  // The callback's own size argument is not used: libstdc++ 12 passes the
  // grown capacity there, not the requested size.
  out.resize_and_overwrite(plain_len, [&](char* buf, std::size_t) {
    opened = crypto_aead_xchacha20poly1305_ietf_decrypt_detached(
                 reinterpret_cast<unsigned char*>(buf), nullptr, body, plain_len, body + plain_len,
                 reinterpret_cast<const unsigned char*>(label.data()), label.size(), nonce,
                 keys.cipher.data()) == 0;
    return plain_len;
  });
  // A failed tag check and invalid UTF-8 both give nullopt, so callers cannot tell them apart.
  if (!opened || !is_utf8(out)) return std::nullopt;
  return out;
}

}  // namespace tavo
