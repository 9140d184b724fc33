/*
 * Makes the invoke key from random bytes, which are wiped once turned into Z85 text. Keys are
 * compared through libsodium, so the time taken does not depend on where two texts differ.
 */
#include "desktop/platform/standin/invoke_key.h"

#include <sodium.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "core/panic.h"

namespace tavo {

std::string z85_encode(std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view kAlphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    // Each group of four bytes is read big-endian as one 32-bit value.
    std::uint32_t v = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                      (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char group[5];
    // The five base-85 digits are filled from the last, so the most significant comes first; v = 1
    // gives indices 0, 0, 0, 0, 1.
    for (int k = 4; k >= 0; --k) {
      group[k] = kAlphabet[v % 85];
      v /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

std::string make_invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  if (::getentropy(bytes.data(), bytes.size()) != 0) {
    panic("no random bytes for the invoke key: " + std::string(std::strerror(errno)));
  }
  auto key = z85_encode(bytes);
  sodium_memzero(bytes.data(), bytes.size());
  return key;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Two empty texts are equal without calling sodium_memcmp.
  if (a.empty()) return true;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tavo
