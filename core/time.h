#pragma once
// Times are milliseconds since the Unix epoch in a signed 64-bit number.
// A clock before the epoch reads 0; a clock past the representable range
// saturates at the largest value. Arithmetic on times saturates too, so no
// sum or product of times can wrap into the past.

#include <chrono>
#include <cstdint>
#include <limits>

namespace tavo {

inline constexpr std::int64_t kMaxMillis = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t kMinMillis = std::numeric_limits<std::int64_t>::min();

constexpr std::int64_t sat_add(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMaxMillis : kMinMillis;
  return r;
}

constexpr std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kMaxMillis : kMinMillis;
  return r;
}

constexpr std::int64_t sat_mul(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return ((a < 0) != (b < 0)) ? kMinMillis : kMaxMillis;
  return r;
}

// `secs` seconds as milliseconds, saturated.
constexpr std::int64_t secs_to_millis(std::int64_t secs) { return sat_mul(secs, 1000); }

// `now + secs * 1000` for an unsigned count of seconds (as pages send it),
// saturated at the largest time instead of wrapping.
constexpr std::int64_t add_secs(std::int64_t now, std::uint64_t secs) {
  if (secs > static_cast<std::uint64_t>(kMaxMillis / 1000)) return kMaxMillis;
  return sat_add(now, static_cast<std::int64_t>(secs) * 1000);
}

// Seconds and nanoseconds since the epoch as milliseconds: secs * 1000 +
// nanos / 1,000,000, saturated; a negative time (clock before the epoch) is 0.
constexpr std::int64_t millis_from(std::int64_t secs, std::int64_t nanos) {
  if (secs < 0 || (secs == 0 && nanos < 0)) return 0;
  return sat_add(sat_mul(secs, 1000), nanos / 1'000'000);
}

// A system-clock reading in the convention above.
inline std::int64_t unix_millis(std::chrono::system_clock::time_point tp) {
  const auto since = tp.time_since_epoch();
  const auto secs = std::chrono::floor<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  return millis_from(secs.count(), nanos.count());
}

// Unsigned difference `later - earlier`, as the Parts use for elapsed times:
// 0 when `later` is not after `earlier`.
constexpr std::uint64_t elapsed_millis(std::int64_t later, std::int64_t earlier) {
  if (later <= earlier) return 0;
  return static_cast<std::uint64_t>(later) - static_cast<std::uint64_t>(earlier);
}

}  // namespace tavo
