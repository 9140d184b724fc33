#pragma once
// Percent-decoding of address paths. Pure and thread-safe.

#include <string>
#include <string_view>

namespace tavo {

// Every "%" followed by two hexadecimal digits (either case) becomes the byte
// they give; every other byte, a lone "%" included, stays. The bytes are then
// read as UTF-8 with each ill-formed sequence replaced by U+FFFD, so the
// result is always valid UTF-8.
std::string percent_decode_lossy(std::string_view text);

}  // namespace tavo
