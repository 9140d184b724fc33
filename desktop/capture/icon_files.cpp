/*
 * Derives icon file names by hashing the fixed prefix followed by the bundle identifier, keyed or
 * unkeyed. The name keeps a hexadecimal prefix of the hash, with ".png" appended.
 */
#include "desktop/capture/icon_files.h"

namespace tavo {
namespace {

constexpr std::size_t kIconNameHexChars = 32;

std::string icon_hash_input(std::string_view bundle) {
  std::string input(kIconNamePrefix);
  input.append(bundle);
  return input;
}

// 32 hexadecimal characters are the first 16 bytes of the hash.
std::string name_from(const Hash32& hash) { return hash_hex(hash).substr(0, kIconNameHexChars) + ".png"; }

}  // namespace

std::string icon_file_name(const VaultKeys& keys, std::string_view bundle) {
  return name_from(keyed_hash(keys, as_bytes(icon_hash_input(bundle))));
}

std::string plain_icon_file_name(std::string_view bundle) {
  return name_from(plain_hash(as_bytes(icon_hash_input(bundle))));
}

}  // namespace tavo
