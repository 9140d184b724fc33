#pragma once
// Shared wording of the argument readers' mismatch descriptions (internal to
// desktop/commands). Descriptions name the JSON kind that arrived, never the
// value, so that no text a page sent comes back inside an error.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavo::arg_detail {

using Json = nlohmann::ordered_json;

// "null", "boolean", "integer", "floating point number", "string",
// "sequence", "map" or "bytes".
std::string_view kind_of(const Json& v);

// "invalid type: {kind}, expected {expected}"
std::string invalid_type(const Json& v, std::string_view expected);

// "invalid length {n}, expected {expected}"
std::string invalid_length(std::size_t n, std::string_view expected);

// "missing field `{name}`"
std::string missing_field(std::string_view name);

// A whole number in the signed or unsigned 64-bit range.
std::expected<std::int64_t, std::string> read_i64(const Json& v);
std::expected<std::uint64_t, std::string> read_u64(const Json& v);
std::expected<std::string, std::string> read_string(const Json& v);

}  // namespace tavo::arg_detail
