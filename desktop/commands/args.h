#pragma once
// The argument readers: each reads one argument of a request by its key and
// answers the value, or the whole argument-error text the command answers
// with, "invalid args `{key}` for command `{command}`: {detail}".
//
// The detail is one of:
//  - "command {command} missing required key {key}" when a required key is
//    absent (or the arguments are not a JSON object);
//  - "command {command} expected a value for key {key} but the IPC call used
//    a bytes payload" when the request carries bytes (optional keys too);
//  - a description of the mismatch for a value of the wrong type or out of
//    range. Descriptions never quote the value the page sent.
//
// A handler reads its arguments in the order of its command's table row and
// stops at the first error, answering it and doing nothing else. Keys a
// command does not read are ignored.
//
// Pure functions over the request; thread-safe.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/search/query.h"
#include "desktop/state/config.h"
#include "desktop/commands/arg_records.h"
#include "desktop/platform/request.h"

namespace tavo {

template <class T>
using ArgResult = std::expected<T, std::string>;

// The argument-error text for `key` of `command`.
std::string arg_error(std::string_view key, std::string_view command, std::string_view detail);

// Integer: a whole JSON number in the signed 64-bit range (no fraction, no
// exponent). Missing or null is an error.
ArgResult<std::int64_t> i64_arg(const Request& request, std::string_view key);
// Optional integer: as i64_arg; missing or null is none.
ArgResult<std::optional<std::int64_t>> opt_i64_arg(const Request& request, std::string_view key);
// Optional flag: true or false; missing or null is false.
ArgResult<bool> opt_bool_arg(const Request& request, std::string_view key);
// Boolean: true or false; missing or null is an error.
ArgResult<bool> bool_arg(const Request& request, std::string_view key);
// Text: a JSON string; missing or null is an error.
ArgResult<std::string> text_arg(const Request& request, std::string_view key);
// Optional text: a JSON string; missing or null is none.
ArgResult<std::optional<std::string>> opt_text_arg(const Request& request, std::string_view key);
// Number: any JSON number as a 64-bit float; missing or null is an error.
ArgResult<double> number_arg(const Request& request, std::string_view key);
// List of ids: an array of integers (as i64_arg); empty is fine.
ArgResult<std::vector<std::int64_t>> ids_arg(const Request& request, std::string_view key);
// List of texts: an array of JSON strings.
ArgResult<std::vector<std::string>> text_list_arg(const Request& request, std::string_view key);
// Search scope: {"kind": "all"|"pinned"} or {"kind": "collection", "id": n},
// the kind also as {"<kind>": null}; or [kind, id]; missing or null is all.
ArgResult<search::Scope> scope_arg(const Request& request, std::string_view key);
// Permission name: "paste" or "keys", or {"paste": null} / {"keys": null}.
ArgResult<PermissionName> permission_arg(const Request& request, std::string_view key);
// The records.
ArgResult<ExpiryArg> expiry_arg(const Request& request, std::string_view key);
ArgResult<TrayLabels> tray_labels_arg(const Request& request, std::string_view key);
ArgResult<Texts> texts_arg(const Request& request, std::string_view key);
ArgResult<Config> config_arg(const Request& request, std::string_view key);

// The same readers over one JSON value; the error is the detail alone.
namespace arg_values {
std::expected<std::int64_t, std::string> read_i64(const nlohmann::ordered_json& v);
std::expected<search::Scope, std::string> read_scope(const nlohmann::ordered_json& v);
std::expected<PermissionName, std::string> read_permission(const nlohmann::ordered_json& v);
std::expected<ExpiryArg, std::string> read_expiry(const nlohmann::ordered_json& v);
std::expected<TrayLabels, std::string> read_tray_labels(const nlohmann::ordered_json& v);
std::expected<Texts, std::string> read_texts(const nlohmann::ordered_json& v);
}  // namespace arg_values

}  // namespace tavo
