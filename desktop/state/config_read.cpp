// The reading rules of the configuration record, shared by the file reader
// and the settings command. Any violation, nested ones included, fails the
// whole record; no field is taken from a record that failed.

#include <fmt/format.h>

#include <array>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>

#include "desktop/state/config.h"
#include "desktop/platform/strict_json.h"

namespace tavo {

namespace {

using Error = std::unexpected<ConfigError>;

// Every error message takes the form "where: what", where `where` is the dotted path of the value
// that failed, e.g. "capture.max_chars: expected a whole number of at least 0".
Error fail(std::string_view where, std::string_view what) {
  return Error(ConfigError{fmt::format("{}: {}", where, what)});
}

// An empty prefix stands for the top level, so join("", "capture") gives "capture" and
// join("capture", "max_chars") gives "capture.max_chars".
std::string join(std::string_view prefix, std::string_view name) {
  return prefix.empty() ? std::string(name) : fmt::format("{}.{}", prefix, name);
}

template <class J>
std::expected<bool, ConfigError> read_bool(const J& v, std::string_view where) {
  // Only a JSON boolean passes; 1, "true" and null all fail.
  if (!v.is_boolean()) return fail(where, "expected true or false");
  return v.template get<bool>();
}

template <class J>
std::expected<std::string, ConfigError> read_text(const J& v, std::string_view where) {
  if (!v.is_string()) return fail(where, "expected a string");
  return v.template get<std::string>();
}

template <class J>
std::expected<std::uint64_t, ConfigError> read_u64(const J& v, std::string_view where) {
  // A non-negative value may be held as unsigned or as signed, so both are accepted, but a signed
  // one only when it is at least 0, so -1 fails; floats such as 1e2 or 1.5 are not integers and
  // fail as well.
  if (v.is_number_unsigned()) return v.template get<std::uint64_t>();
  if (v.is_number_integer() && v.template get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(v.template get<std::int64_t>());
  }
  return fail(where, "expected a whole number of at least 0");
}

template <class J>
std::expected<std::int64_t, ConfigError> read_i64(const J& v, std::string_view where) {
  if (v.is_number_unsigned()) {
    const auto u = v.template get<std::uint64_t>();
    // Values above the largest int64, such as 9223372036854775808, are refused instead of wrapping
    // to a negative number.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail(where, "number too large");
    }
    return static_cast<std::int64_t>(u);
  }
  // Negative values arrive here and are kept as they are; nothing checks the range, so a retention
  // of -3 reads as -3.
  if (v.is_number_integer()) return v.template get<std::int64_t>();
  return fail(where, "expected a whole number");
}

template <class J>
std::expected<std::vector<std::string>, ConfigError> read_text_list(const J& v,
                                                                    std::string_view where) {
  if (!v.is_array()) return fail(where, "expected a list of strings");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    // One wrong item, as in ["a",1], fails the whole list; nothing partial is returned.
    if (!item.is_string()) return fail(where, "expected a list of strings");
    out.push_back(item.template get<std::string>());
  }
  return out;
}

std::optional<Theme> theme_by_name(std::string_view name) {
  // Names match exactly, so "Dark" fails.
  if (name == "system") return Theme::System;
  if (name == "light") return Theme::Light;
  if (name == "dark") return Theme::Dark;
  return std::nullopt;
}

// A name, or an object whose one key is a name and whose value is null.
template <class J>
std::expected<Theme, ConfigError> theme_from_value(const J& v, std::string_view where) {
  if (v.is_string()) {
    if (auto theme = theme_by_name(v.template get_ref<const std::string&>())) return *theme;
  } else if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) {
    if (auto theme = theme_by_name(v.begin().key())) return *theme;
  }
  return fail(where, "expected \"system\", \"light\" or \"dark\"");
}

// One field of a record: its key and how a value is stored into the record.
template <class J, class Record>
struct Field {
  std::string_view name;
  // Returns the error, or nullopt once the value is stored; the string argument is the dotted path
  // used in messages.
  std::function<std::optional<ConfigError>(const J&, Record&, const std::string&)> store;
};

// Wraps a reader so that its value lands in `member`.
template <class J, class Record, class T, class Reader>
Field<J, Record> field(std::string_view name, T Record::* member, Reader reader) {
  // The member is assigned only after the reader succeeded, and the reader's error is passed up
  // unchanged, path included.
  return {name, [member, reader](const J& v, Record& r, const std::string& where)
                    -> std::optional<ConfigError> {
            auto value = reader(v, where);
            if (!value) return value.error();
            r.*member = std::move(*value);
            return std::nullopt;
          }};
}

// Applies the object form or the positional form of a record to `record`,
// which already holds the values for missing fields.
template <class J, class Record>
std::optional<ConfigError> read_record(const J& v, Record& record,
                                       const std::vector<Field<J, Record>>& fields,
                                       std::string_view where) {
  // Errors about the record as a whole name it "the record" at the top level; errors of single
  // fields use their own dotted path from join.
  const std::string here = where.empty() ? std::string("the record") : std::string(where);
  if (v.is_object()) {
    // Marks fields already stored so that a repeated known key fails; keys that match no field are
    // not tracked by this loop.
    std::vector<bool> seen(fields.size(), false);
    for (auto it = v.begin(); it != v.end(); ++it) {
      const std::string& key = it.key();
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name != key) continue;
        if (seen[i]) return ConfigError{fmt::format("{}: duplicate key \"{}\"", here, key)};
        seen[i] = true;
        // Reading stops at the first failing field; values stored before it stay in `record`, but
        // the callers return only the error and drop the record.
        if (auto err = fields[i].store(it.value(), record, join(where, key))) return err;
        break;
      }
      // A key that is not a field is skipped with its value.
    }
    return std::nullopt;
  }
  if (v.is_array()) {
    // Positional values fill fields in declaration order: ["A","B",false] sets the first three
    // top-level fields and leaves the rest at their defaults, while more values than fields fail.
    if (v.size() > fields.size()) {
      return ConfigError{fmt::format("{}: more than {} values", here, fields.size())};
    }
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (auto err = fields[i].store(v[i], record, join(where, fields[i].name))) return err;
    }
    return std::nullopt;
  }
  // Any other kind, such as a number, a string or null, fails.
  return ConfigError{fmt::format("{}: expected an object", here)};
}

template <class J>
std::expected<SourceChoices, ConfigError> choices_from(const J& v, std::string_view where) {
  const std::string here(where);
  SourceChoices out;
  auto added = [&](const J& x) { return read_text_list(x, join(where, "added")); };
  auto removed = [&](const J& x) { return read_text_list(x, join(where, "removed")); };
  if (v.is_array()) {
    // The positional form needs both lists, so [[]] fails here.
    if (v.size() != 2) return fail(here, "expected two lists");
    auto a = added(v[0]);
    if (!a) return Error(a.error());
    auto r = removed(v[1]);
    if (!r) return Error(r.error());
    return SourceChoices{std::move(*a), std::move(*r)};
  }
  if (!v.is_object()) return fail(here, "expected an object");
  bool has_added = false;
  bool has_removed = false;
  // Keys other than "added" and "removed" are skipped, and the order of the two does not matter.
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it.key() == "added") {
      if (has_added) return fail(here, "duplicate key \"added\"");
      has_added = true;
      auto a = added(it.value());
      if (!a) return Error(a.error());
      out.added = std::move(*a);
    } else if (it.key() == "removed") {
      if (has_removed) return fail(here, "duplicate key \"removed\"");
      has_removed = true;
      auto r = removed(it.value());
      if (!r) return Error(r.error());
      out.removed = std::move(*r);
    }
  }
  // Unlike records, this object form takes no defaults: both keys must be present.
  if (!has_added) return fail(here, "missing \"added\"");
  if (!has_removed) return fail(here, "missing \"removed\"");
  return out;
}

template <class J>
std::expected<Settings, ConfigError> settings_from(const J& v, std::string_view where) {
  using S = Settings;
  auto u64 = [](const J& x, const std::string& w) { return read_u64(x, w); };
  auto i64 = [](const J& x, const std::string& w) { return read_i64(x, w); };
  auto flag = [](const J& x, const std::string& w) { return read_bool(x, w); };
  auto text = [](const J& x, const std::string& w) { return read_text(x, w); };
  auto list = [](const J& x, const std::string& w) { return read_text_list(x, w); };
  auto optional_list = [](const J& x, const std::string& w)
      -> std::expected<std::optional<std::vector<std::string>>, ConfigError> {
    // A null list reads as absent, the same as a missing key, because the record starts with
    // offered_apps reset.
    if (x.is_null()) return std::nullopt;
    auto l = read_text_list(x, w);
    if (!l) return Error(l.error());
    return std::move(*l);
  };
  auto choices = [](const J& x, const std::string& w) { return choices_from(x, w); };

  // Built once per JSON type on the first call; the readers capture nothing, so one table serves
  // every later call. The order here is also the positional order.
  static const std::vector<Field<J, S>> kFields = {
      field<J>("max_chars", &S::max_chars, u64),
      field<J>("retention_days", &S::retention_days, i64),
      field<J>("concealed_ttl_secs", &S::concealed_ttl_secs, i64),
      field<J>("secret_ttl_secs", &S::secret_ttl_secs, i64),
      field<J>("keep_concealed_briefly", &S::keep_concealed_briefly, flag),
      field<J>("ignore_transient", &S::ignore_transient, flag),
      field<J>("ignore_auto_generated", &S::ignore_auto_generated, flag),
      field<J>("detect_secrets", &S::detect_secrets, flag),
      field<J>("ignored_apps", &S::ignored_apps, list),
      field<J>("offered_apps", &S::offered_apps, optional_list),
      field<J>("merge_separator", &S::merge_separator, text),
      field<J>("combine_separator", &S::combine_separator, text),
      field<J>("replace_extended", &S::replace_extended, flag),
      field<J>("replace_window_secs", &S::replace_window_secs, i64),
      field<J>("record_images", &S::record_images, flag),
      field<J>("record_remote", &S::record_remote, flag),
      field<J>("paste_sources", &S::paste_sources, choices),
  };

  // Reading never supplies the default offered_apps: an absent list is what
  // tells the start-up migration to run.
  Settings out = default_settings();
  out.offered_apps.reset();
  // A failure discards `out`; its message already carries the path below `where`.
  if (auto err = read_record(v, out, kFields, where)) return Error(*err);
  return out;
}

template <class J>
std::expected<Config, ConfigError> config_from(const J& v) {
  using C = Config;
  auto flag = [](const J& x, const std::string& w) { return read_bool(x, w); };
  auto text = [](const J& x, const std::string& w) { return read_text(x, w); };
  auto theme = [](const J& x, const std::string& w) { return theme_from_value(x, w); };
  auto capture = [](const J& x, const std::string& w) { return settings_from(x, w); };

  // The order here defines the positional form of the whole record, with capture last.
  static const std::vector<Field<J, C>> kFields = {
      field<J>("hotkey", &C::hotkey, text),
      field<J>("skip_hotkey", &C::skip_hotkey, text),
      field<J>("skip_hotkey_on", &C::skip_hotkey_on, flag),
      field<J>("theme", &C::theme, theme),
      field<J>("paste_on_enter", &C::paste_on_enter, flag),
      field<J>("language", &C::language, text),
      field<J>("check_updates", &C::check_updates, flag),
      field<J>("fast_append", &C::fast_append, flag),
      field<J>("show_tray", &C::show_tray, flag),
      field<J>("strip_formatting", &C::strip_formatting, flag),
      field<J>("warn_paste", &C::warn_paste, flag),
      field<J>("warn_paste_keys", &C::warn_paste_keys, flag),
      field<J>("send_usage_weekly", &C::send_usage_weekly, flag),
      field<J>("capture", &C::capture, capture),
  };

  Config out = config_defaults();
  // An empty path makes field errors read "hotkey: expected a string" and record errors "the
  // record: expected an object".
  if (auto err = read_record(v, out, kFields, "")) return Error(*err);
  return out;
}

}  // namespace

std::expected<Config, ConfigError> config_from_value(const nlohmann::ordered_json& value) {
  return config_from(value);
}

// Both overloads share the rules; ordered_json visits keys as written and json in sorted order,
// which decides which of several faults is reported.
std::expected<Config, ConfigError> config_from_value(const nlohmann::json& value) {
  return config_from(value);
}

std::expected<Config, ConfigError> config_from_text(std::string_view text) {
  auto value = parse_strict_json(text);
  // Text the strict parser refuses, such as one with a duplicate key, fails with the parser's own
  // message.
  if (!value) return Error(ConfigError{std::move(value.error())});
  return config_from(*value);
}

std::expected<Settings, ConfigError> capture_from_value(const nlohmann::ordered_json& value) {
  // The path starts at "capture", so errors read as they would inside a whole record.
  return settings_from(value, "capture");
}

std::expected<SourceChoices, ConfigError> source_choices_from_value(
    const nlohmann::ordered_json& value) {
  // Errors here are prefixed "paste_sources" in the same way.
  return choices_from(value, "paste_sources");
}

}  // namespace tavo
