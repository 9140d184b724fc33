/*
 * Checks the capture defaults field by field, that normalize_settings cuts separators by
 * characters, clamps the replace window and changes nothing on a second pass, how app lists are
 * trimmed, lowered, deduplicated and capped, the clip expiry rule at its boundary, and every
 * HistoryError message with a sample of debug forms.
 */
#include "core/model.h"

#include <gtest/gtest.h>

#include <string>

namespace tavo {
namespace {

TEST(Settings, DefaultsAreTheDocumentedOnes) {
  const Settings s = default_settings();
  EXPECT_EQ(s.max_chars, 256000u);
  EXPECT_EQ(s.retention_days, 90);
  EXPECT_EQ(s.concealed_ttl_secs, 20);
  EXPECT_EQ(s.secret_ttl_secs, 300);
  EXPECT_TRUE(s.keep_concealed_briefly && s.ignore_transient && s.ignore_auto_generated && s.detect_secrets);
  ASSERT_EQ(s.ignored_apps.size(), 7u);
  EXPECT_EQ(s.ignored_apps.front(), "com.apple.keychainaccess");
  EXPECT_EQ(s.ignored_apps.back(), "org.keepassxc.keepassxc");
  EXPECT_EQ(s.offered_apps, s.ignored_apps);
  EXPECT_EQ(s.merge_separator, "");
  EXPECT_EQ(s.combine_separator, "\n");
  EXPECT_TRUE(s.replace_extended);
  EXPECT_EQ(s.replace_window_secs, 30);
  EXPECT_TRUE(s.record_images && s.record_remote);
  EXPECT_TRUE(s.paste_sources.added.empty() && s.paste_sources.removed.empty());
}

TEST(Settings, NormalizeCutsClampsAndIsIdempotent) {
  Settings s = default_settings();
  std::string seventy;
  for (int i = 0; i < 70; ++i) seventy += "\u00e9";  // two bytes each
  s.merge_separator = seventy;
  s.combine_separator = seventy;
  // Below the range, so it clamps to 0.
  s.replace_window_secs = -5;
  const Settings n = normalize_settings(s);
  EXPECT_EQ(n.merge_separator.size(), 128u);
  EXPECT_EQ(n.combine_separator.size(), 128u);
  EXPECT_EQ(n.replace_window_secs, 0);
  // A second pass on normalised settings yields the same value.
  EXPECT_EQ(normalize_settings(n), n);

  s.replace_window_secs = 86400;
  EXPECT_EQ(normalize_settings(s).replace_window_secs, 3600);
  // Settings other than the separators, window and paste sources pass through unchanged.
  EXPECT_EQ(normalize_settings(s).ignored_apps, s.ignored_apps);  // untouched
}

TEST(Settings, AppListIsTrimmedLoweredAndDistinct) {
  const auto list = normalize_app_list(
      {" Com.Example.App ", "com.example.app", "", "  ", "\u00c4PP", "\u00a0x.y\u2003"});
  EXPECT_EQ(list, (std::vector<std::string>{"com.example.app", "\u00c4pp", "x.y"}));

  std::vector<std::string> many;
  // 250 distinct entries: the first 200 are kept, ending at "app199".
  for (int i = 0; i < 250; ++i) many.push_back("app" + std::to_string(i));
  const auto kept = normalize_app_list(many);
  ASSERT_EQ(kept.size(), 200u);
  EXPECT_EQ(kept.back(), "app199");
}

TEST(Clip, AliveRule) {
  Clip c;
  c.expires_at = 100;
  // An expiry equal to now means the clip is gone.
  EXPECT_FALSE(is_alive(c, 100));
  EXPECT_TRUE(is_alive(c, 99));
  c.pinned = true;
  // Pinning, and on the following lines a collection or no expiry, keep the clip alive past its
  // expiry.
  EXPECT_TRUE(is_alive(c, 1000));
  c.pinned = false;
  c.collection_id = 3;
  EXPECT_TRUE(is_alive(c, 1000));
  c.collection_id.reset();
  c.expires_at.reset();
  EXPECT_TRUE(is_alive(c, 1000));
}

TEST(HistoryError, MessagesAndDebugForms) {
  using K = HistoryError::Kind;
  // The DbError and Unreadable rows become HistoryError through the implicit constructors.
  const std::pair<HistoryError, const char*> kCases[] = {
      {DbError{1, "no such table: clips"}, "database error: no such table: clips"},
      {HistoryError::not_found(-3), "clip -3 not found"},
      {HistoryError::collection_not_found(7), "collection 7 not found"},
      {HistoryError::of(K::InvalidName), "invalid collection name"},
      {HistoryError::of(K::InvalidColor), "invalid color"},
      {HistoryError::of(K::SecretNotKept), "secrets cannot be saved to a collection"},
      {HistoryError::of(K::SecretProtected), "secrets cannot be edited or merged"},
      {HistoryError::of(K::InvalidText), "the text is empty or too long"},
      {HistoryError::of(K::NotText), "images cannot be edited or merged"},
      {HistoryError::of(K::WrongKey), "the history was encrypted with another key"},
      {Unreadable{}, "a stored value cannot be decrypted"},
  };
  for (const auto& [err, text] : kCases) EXPECT_EQ(err.message(), text);
  EXPECT_EQ(HistoryError::not_found(42).debug(), "NotFound(42)");
  // The Unreadable variant shows its payload's name nested inside.
  EXPECT_EQ(HistoryError(Unreadable{}).debug(), "Unreadable(Unreadable)");
  EXPECT_EQ(HistoryError::of(K::WrongKey).debug(), "WrongKey");
  EXPECT_EQ(to_string(Unreadable{}), "data does not open with this key");
  // db() is non-null only for the Db kind.
  ASSERT_NE(HistoryError(DbError{1, "x"}).db(), nullptr);
  EXPECT_EQ(HistoryError::of(K::NotText).db(), nullptr);
}

}  // namespace
}  // namespace tavo
