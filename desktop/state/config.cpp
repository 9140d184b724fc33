/*
 * Reads, migrates, serializes and saves the configuration record. read_config reads the file with
 * POSIX calls, hands the text to config_from_text, keeps the defaults when either step fails, and
 * then runs migrate_offered_apps. Writing builds an ordered JSON object field by field through the
 * three *_to_json functions and dumps it pretty for the file or compact for the pages. save_config
 * hands the pretty text to write_private_file.
 */
#include "desktop/state/config.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <optional>

#include "desktop/state/private_file.h"

namespace tavo {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Names under which older versions ignored password managers; bundle
// identifiers replaced them and the migration drops them.
constexpr std::array<std::string_view, 4> kRetiredIgnoredApps = {
    "keepass.exe", "keepassxc.exe", "1password.exe", "bitwarden.exe"};

// Invalid UTF-8 can only come from a record built in code; it is written as
// U+FFFD rather than failing a write that must not fail.
std::string dump(const Json& j, int indent) {
  // An indent of -1 gives the compact one-line form. The replace handler stops nlohmann from
  // throwing on invalid UTF-8.
  return j.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::string> read_whole_file(const fs::path& path) {
  // O_CLOEXEC keeps the descriptor out of any child process started while it is open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A read that a signal interrupts is tried again, not treated as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;  // a folder, or a failing disk
    }
    // Zero bytes means end of file. An empty file gives empty text, not nullopt, and that text
    // goes to config_from_text like any other.
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

std::string_view theme_name(Theme theme) {
  switch (theme) {
    case Theme::System: return "system";
    case Theme::Light: return "light";
    case Theme::Dark: return "dark";
  }
  // This is reached only for a value outside the three enumerators, for example one cast from a
  // stray byte.
  return "system";
}

Config config_defaults() { return Config{}; }

void migrate_offered_apps(Config& config) {
  Settings& capture = config.capture;
  // A record that already holds the list, even an empty one, is left untouched. Once it is saved,
  // the list is in the file, so the migration runs only once for each file.
  if (capture.offered_apps.has_value()) return;
  // The match is exact and case-sensitive: "KeePass.exe" would stay in the list.
  std::erase_if(capture.ignored_apps, [](const std::string& app) {
    return std::find(kRetiredIgnoredApps.begin(), kRetiredIgnoredApps.end(), app) !=
           kRetiredIgnoredApps.end();
  });
  capture.offered_apps = default_ignored_apps();
}

Config read_config(const fs::path& path) {
  Config config = config_defaults();
  // A file that cannot be read whole, or does not read as a record, is left
  // as it is for the next save to replace.
  if (auto text = read_whole_file(path)) {
    // A failed parse keeps the defaults already in config, and the error message is dropped.
    if (auto parsed = config_from_text(*text)) config = std::move(*parsed);
  }
  migrate_offered_apps(config);
  return config;
}

Json source_choices_to_json(const SourceChoices& choices) {
  Json j = Json::object();
  j["added"] = choices.added;
  j["removed"] = choices.removed;
  return j;
}

Json settings_to_json(const Settings& s) {
  Json j = Json::object();
  j["max_chars"] = s.max_chars;
  j["retention_days"] = s.retention_days;
  j["concealed_ttl_secs"] = s.concealed_ttl_secs;
  j["secret_ttl_secs"] = s.secret_ttl_secs;
  j["keep_concealed_briefly"] = s.keep_concealed_briefly;
  j["ignore_transient"] = s.ignore_transient;
  j["ignore_auto_generated"] = s.ignore_auto_generated;
  j["detect_secrets"] = s.detect_secrets;
  j["ignored_apps"] = s.ignored_apps;
  // An absent list is written as null rather than left out, so the key is always present in the
  // output.
  j["offered_apps"] = s.offered_apps ? Json(*s.offered_apps) : Json(nullptr);
  j["merge_separator"] = s.merge_separator;
  j["combine_separator"] = s.combine_separator;
  j["replace_extended"] = s.replace_extended;
  j["replace_window_secs"] = s.replace_window_secs;
  j["record_images"] = s.record_images;
  j["record_remote"] = s.record_remote;
  j["paste_sources"] = source_choices_to_json(s.paste_sources);
  return j;
}

Json config_to_json(const Config& c) {
  Json j = Json::object();
  j["hotkey"] = c.hotkey;
  j["skip_hotkey"] = c.skip_hotkey;
  j["skip_hotkey_on"] = c.skip_hotkey_on;
  // The theme is stored by its name, not by its number.
  j["theme"] = theme_name(c.theme);
  j["paste_on_enter"] = c.paste_on_enter;
  j["language"] = c.language;
  j["check_updates"] = c.check_updates;
  j["fast_append"] = c.fast_append;
  j["show_tray"] = c.show_tray;
  j["strip_formatting"] = c.strip_formatting;
  j["warn_paste"] = c.warn_paste;
  j["warn_paste_keys"] = c.warn_paste_keys;
  j["send_usage_weekly"] = c.send_usage_weekly;
  j["capture"] = settings_to_json(c.capture);
  return j;
}

// Two-space indent for the file.
std::string config_pretty(const Config& config) { return dump(config_to_json(config), 2); }

// Compact, with no whitespace, for the pages.
std::string serialize_config(const Config& config) { return dump(config_to_json(config), -1); }

std::expected<void, IoError> save_config(const Config& config, const fs::path& path) {
  // The text is written as it is, with no trailing line feed added.
  return write_private_file(path, config_pretty(config));
}

}  // namespace tavo
