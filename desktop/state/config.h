#pragma once
// The user's configuration record and its file "config.json".
//
// The record is a plain value: holders copy it whole. In the application it
// lives under the configuration lock; every change writes the whole record
// with save_config while that lock is held (so two saves never overlap).
//
// Reading is strict: a value of the wrong type, a repeated key, nesting
// deeper than 128 levels or text after the record makes the whole reading
// fail, and the file reader then gives the whole default record. Within a
// valid record, missing keys take their defaults (capture.offered_apps is
// then absent and filled in by the start-up migration) and unknown keys are
// ignored. A record may also be given as an array of its values in field
// order.
//
// Writing keeps the fields' declared order: pretty (two-space indent, no
// trailing line feed) for the file, compact for the pages.
//
// All functions are pure apart from the file access of read_config and
// save_config, and may run on any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/model.h"
#include "desktop/state/io_error.h"

namespace tavo {

inline constexpr std::string_view kConfigFileName = "config.json";

enum class Theme : std::uint8_t { System = 0, Light = 1, Dark = 2 };

// "system", "light" or "dark".
std::string_view theme_name(Theme theme);

struct Config {
  std::string hotkey = "Super+Alt+KeyX";
  std::string skip_hotkey = "Super+Alt+Shift+KeyX";
  bool skip_hotkey_on = true;
  Theme theme = Theme::System;
  bool paste_on_enter = true;
  std::string language = "system";
  bool check_updates = true;
  bool fast_append = true;
  bool show_tray = true;
  bool strip_formatting = true;
  bool warn_paste = true;
  bool warn_paste_keys = true;
  bool send_usage_weekly = false;
  Settings capture = default_settings();
  bool operator==(const Config&) const = default;
};

Config config_defaults();

// Why a record could not be read; the wording is for the settings page.
struct ConfigError {
  std::string message;
  bool operator==(const ConfigError&) const = default;
};

// A record from an already parsed value (the settings command's argument).
// Repeated keys cannot be seen in a parsed value: parse its text with
// parse_strict_json (desktop/platform/strict_json.h) first.
std::expected<Config, ConfigError> config_from_value(const nlohmann::ordered_json& value);
std::expected<Config, ConfigError> config_from_value(const nlohmann::json& value);
// The same rules over JSON text, repeated keys and trailing text included.
std::expected<Config, ConfigError> config_from_text(std::string_view text);

// The capture record and the source choices alone, by the same rules.
std::expected<Settings, ConfigError> capture_from_value(const nlohmann::ordered_json& value);
std::expected<SourceChoices, ConfigError> source_choices_from_value(
    const nlohmann::ordered_json& value);

// Reads "config.json" at start-up. Never fails: a missing, unreadable or
// invalid file silently gives config_defaults(). The result is migrated
// (migrate_offered_apps) but not normalised and not written back.
Config read_config(const std::filesystem::path& path);

// When capture.offered_apps is absent: drops the old Windows-style password
// manager names from ignored_apps and sets offered_apps to the default
// identifiers. Records that hold the list are left alone.
void migrate_offered_apps(Config& config);

// JSON forms, keys in declared order. An absent offered_apps is null.
nlohmann::ordered_json source_choices_to_json(const SourceChoices& choices);
nlohmann::ordered_json settings_to_json(const Settings& settings);
nlohmann::ordered_json config_to_json(const Config& config);

// The file's form: two-space indent, no trailing line feed.
std::string config_pretty(const Config& config);
// The pages' form (get_config, default_config, "tavo://config").
std::string serialize_config(const Config& config);

// Writes the pretty form through write_private_file (atomic, flushed,
// owner-only). On failure the old file stays whole; the record in memory is
// the caller's either way.
std::expected<void, IoError> save_config(const Config& config, const std::filesystem::path& path);

}  // namespace tavo
