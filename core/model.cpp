/*
 * Implements the history core's record rules: clip expiry, the default and normalised capture
 * settings, secret kind names and the text forms of errors. normalize_settings cuts the
 * separators, clamps the replace window and runs normalize_app_list on both paste-source lists.
 * HistoryError is built through converting constructors or factories and rendered by two parallel
 * switches, one for the pages and one for debugging.
 */
#include "core/model.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/text.h"

namespace tavo {

namespace {
// Counted in characters via text::take_chars, not bytes: 70 two-byte characters become 128 bytes.
constexpr std::size_t kMaxSeparatorChars = 64;
constexpr std::int64_t kMaxReplaceWindowSecs = 3600;
constexpr std::size_t kMaxAppListEntries = 200;
}  // namespace

const char* secret_kind_name(std::uint8_t code) {
  // Order must follow SecretKind's values, since the code indexes directly: 10 gives "iban".
  static constexpr const char* kNames[] = {
      "concealed", "stripe_key", "aws_access_key", "github_token", "open_ai_key", "anthropic_key",
      "slack_token", "jwt", "private_key", "credit_card", "iban",
  };
  // kNoSecret (255) and any code past 10 give an empty string, never a null pointer.
  if (code < std::size(kNames)) return kNames[code];
  return "";
}

bool is_alive(const Clip& clip, std::int64_t now) {
  // Expiry is checked last; with expires_at 100, now 99 is alive and now 100 is gone.
  return clip.pinned || clip.collection_id.has_value() || !clip.expires_at.has_value() ||
         now < *clip.expires_at;
}

const std::vector<std::string>& default_ignored_apps() {
  // These keep their mixed-case ids; nothing here passes them through normalize_app_list.
  static const std::vector<std::string> kApps = {
      "com.apple.keychainaccess", "com.apple.SecurityAgent",    "com.apple.Passwords",
      "com.1password.1password",  "com.agilebits.onepassword7", "com.bitwarden.desktop",
      "org.keepassxc.keepassxc",
  };
  return kApps;
}

Settings default_settings() {
  Settings s;
  s.ignored_apps = default_ignored_apps();
  // Starts as the same list, so defaults have offered_apps equal to ignored_apps.
  s.offered_apps = default_ignored_apps();
  return s;
}

std::vector<std::string> normalize_app_list(const std::vector<std::string>& entries) {
  std::vector<std::string> kept;
  for (const std::string& entry : entries) {
    std::string cleaned = text::ascii_lower(text::trim(entry));
    if (cleaned.empty()) continue;
    // Duplicates are found on the cleaned form, so " Com.Example.App " and "com.example.app" keep
    // only the first.
    if (std::find(kept.begin(), kept.end(), cleaned) != kept.end()) continue;
    // Once 200 are kept, later entries are skipped without ending the loop, so the first 200
    // distinct entries stay.
    if (kept.size() >= kMaxAppListEntries) continue;
    kept.push_back(std::move(cleaned));
  }
  return kept;
}

Settings normalize_settings(Settings s) {
  // The cut is copied into a new string before it replaces the field it was taken from.
  s.merge_separator = std::string(text::take_chars(s.merge_separator, kMaxSeparatorChars));
  s.combine_separator = std::string(text::take_chars(s.combine_separator, kMaxSeparatorChars));
  // -5 becomes 0 and 86400 becomes 3600.
  s.replace_window_secs = std::clamp<std::int64_t>(s.replace_window_secs, 0, kMaxReplaceWindowSecs);
  // Only the paste-source lists are cleaned; ignored_apps and offered_apps stay as given.
  s.paste_sources.added = normalize_app_list(s.paste_sources.added);
  s.paste_sources.removed = normalize_app_list(s.paste_sources.removed);
  return s;
}

std::string debug_error(const DbError& e) {
  // Doubled braces are literal in fmt, giving e.g. DbError { code: 1, message: "x" }.
  return fmt::format("DbError {{ code: {}, message: \"{}\" }}", e.code, e.message);
}

std::string to_string(const Unreadable&) { return "data does not open with this key"; }
std::string debug_error(const Unreadable&) { return "Unreadable"; }

// Implicit, so a DbError or Unreadable can be returned where a HistoryError is expected.
HistoryError::HistoryError(DbError e) : kind_(Kind::Db), db_(std::move(e)) {}
HistoryError::HistoryError(Unreadable) : kind_(Kind::Unreadable) {}

// id_ is set only by these two factories; every other kind keeps 0.
HistoryError HistoryError::not_found(std::int64_t id) {
  HistoryError e(Kind::NotFound);
  e.id_ = id;
  return e;
}

HistoryError HistoryError::collection_not_found(std::int64_t id) {
  HistoryError e(Kind::CollectionNotFound);
  e.id_ = id;
  return e;
}

HistoryError HistoryError::of(Kind kind) { return HistoryError(kind); }

std::string HistoryError::message() const {
  switch (kind_) {
    case Kind::Db: return fmt::format("database error: {}", db_.message);
    case Kind::NotFound: return fmt::format("clip {} not found", id_);
    case Kind::CollectionNotFound: return fmt::format("collection {} not found", id_);
    case Kind::InvalidName: return "invalid collection name";
    case Kind::InvalidColor: return "invalid color";
    case Kind::SecretNotKept: return "secrets cannot be saved to a collection";
    case Kind::SecretProtected: return "secrets cannot be edited or merged";
    case Kind::InvalidText: return "the text is empty or too long";
    case Kind::NotText: return "images cannot be edited or merged";
    case Kind::WrongKey: return "the history was encrypted with another key";
    case Kind::Unreadable: return "a stored value cannot be decrypted";
  }
  // Reached only for a Kind value outside the enumerators; returns an empty string.
  return {};
}

std::string HistoryError::debug() const {
  switch (kind_) {
    case Kind::Db: return fmt::format("Db({})", debug_error(db_));
    case Kind::NotFound: return fmt::format("NotFound({})", id_);
    case Kind::CollectionNotFound: return fmt::format("CollectionNotFound({})", id_);
    case Kind::InvalidName: return "InvalidName";
    case Kind::InvalidColor: return "InvalidColor";
    case Kind::SecretNotKept: return "SecretNotKept";
    case Kind::SecretProtected: return "SecretProtected";
    case Kind::InvalidText: return "InvalidText";
    case Kind::NotText: return "NotText";
    case Kind::WrongKey: return "WrongKey";
    // The payload is shown by its own debug name, giving the nested form.
    case Kind::Unreadable: return "Unreadable(Unreadable)";
  }
  return {};
}

}  // namespace tavo
