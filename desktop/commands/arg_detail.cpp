/*
 * Turns JSON values into the argument readers' scalars and into their mismatch messages. Every
 * reader returns either the value or a message built by invalid_type, which calls kind_of, so a
 * message only ever holds a JSON kind and the expected wording. The out-of-range messages are
 * fixed texts. The readers keep no state.
 */
#include "desktop/commands/arg_detail.h"

#include <limits>

#include <fmt/format.h>

namespace tavo::arg_detail {

std::string_view kind_of(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    // Signed and unsigned storage both read as "integer", so a message never shows which one
    // nlohmann picked; its parser stores a non-negative literal such as 5 as unsigned.
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "floating point number";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "bytes";
    // A discarded value, or any tag not listed, falls back to the neutral word "value".
    case Json::value_t::discarded: break;
  }
  return "value";
}

std::string invalid_type(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", kind_of(v), expected);
}

std::string invalid_length(std::size_t n, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", n, expected);
}

std::string missing_field(std::string_view name) { return fmt::format("missing field `{}`", name); }

std::expected<std::int64_t, std::string> read_i64(const Json& v) {
  // nlohmann's is_number_integer is true for unsigned values as well, so the second test sends
  // those to the range check below.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    // For example, 9223372036854775808 is stored unsigned and is one past the i64 maximum, so it
    // gets the out-of-range message rather than wrapping to a negative.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::unexpected("invalid value: integer out of range, expected i64");
    }
    return static_cast<std::int64_t>(u);
  }
  // A fraction or an exponent makes a float, and so does an integer written
  // beyond 64 bits: none of them is a whole i64.
  return std::unexpected(invalid_type(v, "i64"));
}

std::expected<std::uint64_t, std::string> read_u64(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  // Only negative values reach this branch, since stored-unsigned ones were taken above; -1 gets
  // the out-of-range message.
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i < 0) return std::unexpected("invalid value: integer out of range, expected u64");
    return static_cast<std::uint64_t>(i);
  }
  // A float such as 3.0 is refused here even though it is whole: "invalid type: floating point
  // number, expected u64".
  return std::unexpected(invalid_type(v, "u64"));
}

std::expected<std::string, std::string> read_string(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  return std::unexpected(invalid_type(v, "a string"));
}

}  // namespace tavo::arg_detail
