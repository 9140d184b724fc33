#pragma once
// The command channel's invoke key and how it is compared. Pure apart from
// make_invoke_key, which reads the system's entropy source; thread-safe.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavo {

// Z85 (ZeroMQ's Base85) of `bytes`, whose length must be a multiple of 4.
std::string z85_encode(std::span<const std::uint8_t> bytes);

// 16 random bytes from the entropy source as 20 characters of Z85. Panics
// when the entropy source fails.
std::string make_invoke_key();

// Equality that takes the same time wherever the texts differ (the length
// is not secret).
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace tavo
