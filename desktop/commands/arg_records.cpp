// Readers of the tagged and record arguments: Scope, the permission name,
// ExpiryArg, TrayLabels and Texts.

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "desktop/commands/arg_detail.h"
#include "desktop/commands/args.h"

namespace tavo::arg_values {
namespace {

using Json = nlohmann::ordered_json;
using arg_detail::invalid_length;
using arg_detail::invalid_type;
using arg_detail::missing_field;

// Each reader yields the value or the mismatch message that callers wrap with the key and command
// name.
template <class T>
using Read = std::expected<T, std::string>;

// A variant name: a string, or a map whose only key is the name and whose
// value is null.
Read<std::string> variant_name(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_object()) {
    // Both an empty map and one with extra keys fail here; for example {"all":null,"x":null} gives
    // "invalid length 2, expected a map with a single key".
    if (v.size() != 1) return std::unexpected(invalid_length(v.size(), "a map with a single key"));
    const auto it = v.begin();
    // For example, {"pinned": 1} is refused as "invalid type: integer, expected unit variant".
    if (!it.value().is_null()) return std::unexpected(invalid_type(it.value(), "unit variant"));
    return it.key();
  }
  return std::unexpected(invalid_type(v, "variant identifier"));
}

// Shared by the object and array forms of read_scope, so an unknown name reads the same whichever
// form carried it.
constexpr std::string_view kScopeVariants = "unknown variant, expected one of `all`, `pinned`, `collection`";

// The content of a scope of kind `name`: nothing (absent or null) for all
// and pinned, an i64 for a collection.
Read<search::Scope> scope_content(const std::string& name, const Json* id) {
  if (name == "all" || name == "pinned") {
    // For all and pinned, an absent or null id is accepted; any other id, even 0, is refused as
    // "expected unit variant".
    if (id && !id->is_null()) return std::unexpected(invalid_type(*id, "unit variant"));
    return name == "all" ? search::Scope::all() : search::Scope::pinned();
  }
  if (name == "collection") {
    // Only an absent id counts as missing; a null id reaches read_i64 and is refused as "invalid
    // type: null, expected i64".
    if (!id) return std::unexpected(missing_field("id"));
    auto n = arg_detail::read_i64(*id);
    if (!n) return std::unexpected(std::move(n.error()));
    return search::Scope::collection(*n);
  }
  return std::unexpected(std::string(kScopeVariants));
}

// Fills a record of N string members from an object, looked up by key in the order of `fields`
// with other keys ignored, or from an array read by position. The first absent or non-string field
// ends the read with its message.
template <std::size_t N, class Record>
Read<Record> read_text_record(const Json& v, const std::array<std::pair<std::string_view, std::string Record::*>, N>& fields,
                              std::string_view name) {
  Record record;
  if (v.is_object()) {
    for (const auto& [key, member] : fields) {
      const auto it = v.find(key);
      if (it == v.end()) return std::unexpected(missing_field(key));
      auto text = arg_detail::read_string(*it);
      if (!text) return std::unexpected(std::move(text.error()));
      record.*member = std::move(*text);
    }
    return record;
  }
  if (v.is_array()) {
    // For example, a six-element array for TrayLabels gives "invalid length 6, expected struct
    // TrayLabels with 7 elements".
    if (v.size() != N) return std::unexpected(invalid_length(v.size(), fmt::format("{} with {} elements", name, N)));
    for (std::size_t i = 0; i < N; ++i) {
      auto text = arg_detail::read_string(v[i]);
      if (!text) return std::unexpected(std::move(text.error()));
      // Element i fills the member listed i-th in `fields`, so the table's order is also the array
      // form's element order.
      record.*(fields[i].second) = std::move(*text);
    }
    return record;
  }
  return std::unexpected(invalid_type(v, name));
}

}  // namespace

std::expected<std::int64_t, std::string> read_i64(const Json& v) { return arg_detail::read_i64(v); }

std::expected<search::Scope, std::string> read_scope(const Json& v) {
  // Null here means the whole history, the same fallback scope_arg uses for an absent key.
  if (v.is_null()) return search::Scope::all();
  if (v.is_object()) {
    // In the object form the kind may be a plain string or a single-key map with a null value,
    // both handled by variant_name.
    const auto kind = v.find("kind");
    if (kind == v.end()) return std::unexpected(missing_field("kind"));
    auto name = variant_name(*kind);
    if (!name) return std::unexpected(std::move(name.error()));
    const auto id = v.find("id");
    // A null pointer marks an absent id, which scope_content keeps apart from an id present as
    // null.
    return scope_content(*name, id == v.end() ? nullptr : &*id);
  }
  if (v.is_array()) {
    // The array form is [kind, content]: ["collection", 4] gives collection 4 and ["all", null]
    // gives all, but ["all"] fails on length. Here the kind must be a plain string.
    if (v.size() != 2) return std::unexpected(invalid_length(v.size(), "adjacently tagged enum Scope with 2 elements"));
    if (!v[0].is_string()) return std::unexpected(invalid_type(v[0], "variant identifier"));
    return scope_content(v[0].get<std::string>(), &v[1]);
  }
  return std::unexpected(invalid_type(v, "adjacently tagged enum Scope"));
}

std::expected<PermissionName, std::string> read_permission(const Json& v) {
  // This check comes before variant_name so that a number or list is reported against "enum
  // Permission" rather than "variant identifier".
  if (!v.is_string() && !v.is_object()) return std::unexpected(invalid_type(v, "enum Permission"));
  auto name = variant_name(v);
  if (!name) return std::unexpected(std::move(name.error()));
  // Names match exactly and case-sensitively; "Paste" is an unknown variant.
  if (*name == "paste") return PermissionName::kPaste;
  if (*name == "keys") return PermissionName::kKeys;
  return std::unexpected("unknown variant, expected `paste` or `keys`");
}

std::expected<ExpiryArg, std::string> read_expiry(const Json& v) {
  constexpr std::string_view kVariants = "unknown variant, expected one of `after`, `after_paste`, `never`";
  if (v.is_object()) {
    const auto kind = v.find("kind");
    if (kind == v.end()) return std::unexpected(missing_field("kind"));
    // Unlike read_scope's object form, the kind must be a plain string; a single-key map is
    // refused here.
    if (!kind->is_string()) return std::unexpected(invalid_type(*kind, "variant identifier"));
    const std::string name = kind->get<std::string>();
    // These two variants ignore any "secs" key that came along; the stored seconds are 0.
    if (name == "after_paste") return ExpiryArg{ExpiryArg::Kind::AfterPaste, 0};
    if (name == "never") return ExpiryArg{ExpiryArg::Kind::Never, 0};
    if (name != "after") return std::unexpected(std::string(kVariants));
    const auto secs = v.find("secs");
    if (secs == v.end()) return std::unexpected(missing_field("secs"));
    // Seconds must be a non-negative whole number: a "secs" of -5 gives the u64 out-of-range
    // message and 1.5 an invalid-type message.
    auto n = arg_detail::read_u64(*secs);
    if (!n) return std::unexpected(std::move(n.error()));
    return ExpiryArg{ExpiryArg::Kind::After, *n};
  }
  if (v.is_array()) {
    // An empty array has no tag to read, so its length, 0, is reported.
    if (v.empty()) return std::unexpected(invalid_length(0, "internally tagged enum ExpiryArg"));
    if (!v[0].is_string()) return std::unexpected(invalid_type(v[0], "variant identifier"));
    const std::string name = v[0].get<std::string>();
    // This counts the elements after the tag: ["after", 30] has 1, and ["never", 1] also has 1,
    // giving "invalid length 1, expected unit variant `never`".
    const std::size_t fields = v.size() - 1;
    if (name == "after") {
      if (fields != 1) {
        return std::unexpected(invalid_length(fields, "struct variant ExpiryArg::After with 1 element"));
      }
      auto n = arg_detail::read_u64(v[1]);
      if (!n) return std::unexpected(std::move(n.error()));
      return ExpiryArg{ExpiryArg::Kind::After, *n};
    }
    if (name == "after_paste" || name == "never") {
      if (fields != 0) return std::unexpected(invalid_length(fields, fmt::format("unit variant `{}`", name)));
      return ExpiryArg{name == "never" ? ExpiryArg::Kind::Never : ExpiryArg::Kind::AfterPaste, 0};
    }
    return std::unexpected(std::string(kVariants));
  }
  return std::unexpected(invalid_type(v, "internally tagged enum ExpiryArg"));
}

std::expected<TrayLabels, std::string> read_tray_labels(const Json& v) {
  // The table's order fixes both the order in which missing keys are reported and the element
  // order of the seven-element array form.
  static constexpr std::array<std::pair<std::string_view, std::string TrayLabels::*>, 7> kFields{{
      {"open", &TrayLabels::open},
      {"pause", &TrayLabels::pause},
      {"skip_next", &TrayLabels::skip_next},
      {"clear_recent", &TrayLabels::clear_recent},
      {"settings", &TrayLabels::settings},
      {"quit", &TrayLabels::quit},
      {"update", &TrayLabels::update},
  }};
  return read_text_record<7, TrayLabels>(v, kFields, "struct TrayLabels");
}

std::expected<Texts, std::string> read_texts(const Json& v) {
  // As in read_tray_labels, the order here is the order of the eight-element array form and of the
  // key checks.
  static constexpr std::array<std::pair<std::string_view, std::string Texts::*>, 8> kFields{{
      {"title", &Texts::title},
      {"disk_image", &Texts::disk_image},
      {"elsewhere", &Texts::elsewhere},
      {"move_button", &Texts::move_button},
      {"keep_button", &Texts::keep_button},
      {"failed_title", &Texts::failed_title},
      {"failed", &Texts::failed},
      {"ok_button", &Texts::ok_button},
  }};
  return read_text_record<8, Texts>(v, kFields, "struct Texts");
}

}  // namespace tavo::arg_values
