#pragma once
// Names of the sealed application-icon files in the icons folder. The name
// hides the bundle identifier: it is derived from a hash keyed with the
// history's file keys, so it means nothing without the history key, and
// the same identifier gets another name under other keys.
//
// Pure; may run on any thread.

#include <string>
#include <string_view>

#include "core/vault.h"

namespace tavo {

// What is hashed before the bundle identifier's UTF-8 bytes, with no
// separator after it.
inline constexpr std::string_view kIconNamePrefix = "tavo-icon-v1:";

// The first 32 hexadecimal characters of the keyed hash of
// "tavo-icon-v1:" + bundle, then ".png" (36 characters).
std::string icon_file_name(const VaultKeys& keys, std::string_view bundle);

// The name earlier versions gave an icon they kept in plain form: the same,
// from the unkeyed hash.
std::string plain_icon_file_name(std::string_view bundle);

}  // namespace tavo
