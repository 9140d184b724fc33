/*
 * Reads typed arguments out of a command Request for the command handlers. Each public reader
 * locates its key with find, which tells a present value from an absent key or a bytes payload. It
 * then goes through required or optional with a value reader from arg_detail or arg_values. Any
 * reader message is wrapped by arg_error with the key and command name, so every failure has one
 * shape. Nothing is shared between calls; each works on the request alone.
 */
#include "desktop/commands/args.h"

#include <variant>

#include <fmt/format.h>

#include "desktop/commands/arg_detail.h"

namespace tavo {
namespace {

using Json = nlohmann::ordered_json;
using arg_detail::invalid_type;

// Where one key of a request stands: its value (null included), absent, or
// unreadable because the request carries bytes.
struct Found {
  // Points into the request's own JSON, so it stays valid only while the request does.
  const Json* value = nullptr;  // null when absent or bytes
  bool bytes = false;
};

Found find(const Request& request, std::string_view key) {
  // A bytes payload has no keys, so every argument of such a request, required or optional, fails
  // with bytes_error.
  if (std::holds_alternative<BytesPayload>(request.args)) return Found{nullptr, true};
  const Json& args = std::get<Json>(request.args);
  // Args that are not a map, such as an array or null, make every key count as absent: required
  // reads fail as missing and optional ones take their fallback.
  if (!args.is_object()) return Found{};
  const auto it = args.find(key);
  if (it == args.end()) return Found{};
  return Found{&*it, false};
}

std::string bytes_error(const Request& request, std::string_view key) {
  return arg_error(key, request.name,
                   fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                               request.name, key));
}

// The detail repeats the names, giving for example "invalid args `id` for command `c`: command c
// missing required key id".
std::string missing_error(const Request& request, std::string_view key) {
  return arg_error(key, request.name, fmt::format("command {} missing required key {}", request.name, key));
}

// Reads a required argument: missing (or null) is an error, else `read`
// decides. Null goes to `read` too, whose type check refuses it.
template <class T, class Read>
ArgResult<T> required(const Request& request, std::string_view key, Read read) {
  const Found f = find(request, key);
  if (f.bytes) return std::unexpected(bytes_error(request, key));
  // Only an absent key fails here; a key present with null goes on to `read`.
  if (!f.value) return std::unexpected(missing_error(request, key));
  auto v = read(*f.value);
  if (!v) return std::unexpected(arg_error(key, request.name, v.error()));
  // The reader's result is converted into T, which lets an i64 reader fill a
  // std::optional<std::int64_t>.
  return T(std::move(*v));
}

// Reads an argument whose absence and null both mean `fallback`.
template <class T, class Read>
ArgResult<T> optional(const Request& request, std::string_view key, T fallback, Read read) {
  const Found f = find(request, key);
  if (f.bytes) return std::unexpected(bytes_error(request, key));
  // A present value of the wrong kind is still an error; only absence and null take the fallback.
  if (!f.value || f.value->is_null()) return fallback;
  auto v = read(*f.value);
  if (!v) return std::unexpected(arg_error(key, request.name, v.error()));
  return T(std::move(*v));
}

std::expected<bool, std::string> read_bool(const Json& v) {
  // Strict: 0 and 1 are refused as "invalid type: integer, expected a boolean".
  if (v.is_boolean()) return v.get<bool>();
  return std::unexpected(invalid_type(v, "a boolean"));
}

}  // namespace

// For example ("id", "c", "missing") gives "invalid args `id` for command `c`: missing".
std::string arg_error(std::string_view key, std::string_view command, std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

ArgResult<std::int64_t> i64_arg(const Request& request, std::string_view key) {
  return required<std::int64_t>(request, key, arg_detail::read_i64);
}

ArgResult<std::optional<std::int64_t>> opt_i64_arg(const Request& request, std::string_view key) {
  return optional<std::optional<std::int64_t>>(request, key, std::nullopt, arg_detail::read_i64);
}

ArgResult<bool> opt_bool_arg(const Request& request, std::string_view key) {
  // An absent or null flag reads as false.
  return optional<bool>(request, key, false, read_bool);
}

ArgResult<bool> bool_arg(const Request& request, std::string_view key) {
  return required<bool>(request, key, read_bool);
}

ArgResult<std::string> text_arg(const Request& request, std::string_view key) {
  return required<std::string>(request, key, arg_detail::read_string);
}

ArgResult<std::optional<std::string>> opt_text_arg(const Request& request, std::string_view key) {
  return optional<std::optional<std::string>>(request, key, std::nullopt, arg_detail::read_string);
}

ArgResult<double> number_arg(const Request& request, std::string_view key) {
  return required<double>(request, key, [](const Json& v) -> std::expected<double, std::string> {
    // Integers are accepted as well as floats and are converted to double.
    if (v.is_number()) return v.get<double>();
    return std::unexpected(invalid_type(v, "f64"));
  });
}

ArgResult<std::vector<std::int64_t>> ids_arg(const Request& request, std::string_view key) {
  return required<std::vector<std::int64_t>>(
      request, key, [](const Json& v) -> std::expected<std::vector<std::int64_t>, std::string> {
        // One bad element fails the whole list, e.g. [1, "2"] gives "invalid type: string,
        // expected i64"; an empty array gives an empty list.
        if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
        std::vector<std::int64_t> ids;
        ids.reserve(v.size());
        for (const Json& e : v) {
          auto id = arg_detail::read_i64(e);
          if (!id) return std::unexpected(std::move(id.error()));
          ids.push_back(*id);
        }
        return ids;
      });
}

ArgResult<std::vector<std::string>> text_list_arg(const Request& request, std::string_view key) {
  return required<std::vector<std::string>>(
      request, key, [](const Json& v) -> std::expected<std::vector<std::string>, std::string> {
        // As with ids_arg, [] yields an empty list, and the first non-string element ends the
        // read.
        if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
        std::vector<std::string> texts;
        texts.reserve(v.size());
        for (const Json& e : v) {
          auto text = arg_detail::read_string(e);
          if (!text) return std::unexpected(std::move(text.error()));
          texts.push_back(std::move(*text));
        }
        return texts;
      });
}

ArgResult<search::Scope> scope_arg(const Request& request, std::string_view key) {
  // An absent or null scope means all clips.
  return optional<search::Scope>(request, key, search::Scope::all(), arg_values::read_scope);
}

ArgResult<PermissionName> permission_arg(const Request& request, std::string_view key) {
  return required<PermissionName>(request, key, arg_values::read_permission);
}

ArgResult<ExpiryArg> expiry_arg(const Request& request, std::string_view key) {
  return required<ExpiryArg>(request, key, arg_values::read_expiry);
}

ArgResult<TrayLabels> tray_labels_arg(const Request& request, std::string_view key) {
  return required<TrayLabels>(request, key, arg_values::read_tray_labels);
}

ArgResult<Texts> texts_arg(const Request& request, std::string_view key) {
  return required<Texts>(request, key, arg_values::read_texts);
}

ArgResult<Config> config_arg(const Request& request, std::string_view key) {
  return required<Config>(request, key, [](const Json& v) -> std::expected<Config, std::string> {
    // Null is not a record; the record reader itself accepts objects and
    // arrays of the values in field order.
    if (!v.is_object() && !v.is_array()) return std::unexpected(invalid_type(v, "struct Config"));
    auto config = config_from_value(v);
    // Only the error's message travels on, wrapped with the key and command like every other
    // reader's detail.
    if (!config) return std::unexpected(std::move(config.error().message));
    return std::move(*config);
  });
}

}  // namespace tavo
