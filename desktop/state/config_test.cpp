/*
 * Tests reading the configuration file, which falls back to the whole default record on any fault.
 * They also cover the start-up migration of offered_apps, saving with owner-only permissions and a
 * stable byte form, reading already parsed JSON by the same rules, and the strict JSON parser's
 * duplicate-key and nesting limits. Most tests write text to config.json in a temporary folder and
 * read it back through read_config, so the parser, the reading rules and the migration are tested
 * together. config_from_text and config_from_value skip the migration.
 */
#include "desktop/state/config.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop/platform/strict_json.h"
#include "desktop/state/temp_dir_for_tests.h"

namespace tavo {
namespace {

using test_support::TempDir;
using test_support::read_file;
using test_support::write_file;
namespace fs = std::filesystem;

// Opens and closes `depth` brackets, e.g. nested(2) is "[[]]", to probe the parser's nesting
// limit.
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// Every call overwrites the same config.json and reads it through read_config, which falls back to
// defaults on any fault.
Config read_text(const TempDir& dir, std::string_view text) {
  write_file(dir / "config.json", text);
  return read_config(dir / "config.json");
}

const char* const kDefaultFile = R"({
  "hotkey": "Super+Alt+KeyX",
  "skip_hotkey": "Super+Alt+Shift+KeyX",
  "skip_hotkey_on": true,
  "theme": "system",
  "paste_on_enter": true,
  "language": "system",
  "check_updates": true,
  "fast_append": true,
  "show_tray": true,
  "strip_formatting": true,
  "warn_paste": true,
  "warn_paste_keys": true,
  "send_usage_weekly": false,
  "capture": {
    "max_chars": 256000,
    "retention_days": 90,
    "concealed_ttl_secs": 20,
    "secret_ttl_secs": 300,
    "keep_concealed_briefly": true,
    "ignore_transient": true,
    "ignore_auto_generated": true,
    "detect_secrets": true,
    "ignored_apps": [
      "com.apple.keychainaccess",
      "com.apple.SecurityAgent",
      "com.apple.Passwords",
      "com.1password.1password",
      "com.agilebits.onepassword7",
      "com.bitwarden.desktop",
      "org.keepassxc.keepassxc"
    ],
    "offered_apps": [
      "com.apple.keychainaccess",
      "com.apple.SecurityAgent",
      "com.apple.Passwords",
      "com.1password.1password",
      "com.agilebits.onepassword7",
      "com.bitwarden.desktop",
      "org.keepassxc.keepassxc"
    ],
    "merge_separator": "",
    "combine_separator": "\n",
    "replace_extended": true,
    "replace_window_secs": 30,
    "record_images": true,
    "record_remote": true,
    "paste_sources": {
      "added": [],
      "removed": []
    }
  }
})";

TEST(ConfigFile, DefaultRecordHasTheExactPrettyForm) {
  // The pretty form must match byte for byte, indentation and key order included, so adding or
  // moving a field means changing kDefaultFile.
  EXPECT_EQ(config_pretty(config_defaults()), kDefaultFile);
  const std::string compact = serialize_config(config_defaults());
  EXPECT_TRUE(compact.starts_with(R"({"hotkey":"Super+Alt+KeyX","skip_hotkey":)")) << compact;
  EXPECT_TRUE(compact.ends_with(R"("paste_sources":{"added":[],"removed":[]}}})")) << compact;
  EXPECT_EQ(compact.find_first_of(" \n"), std::string::npos);  // the defaults hold no blank
}

TEST(ConfigFile, MissingFileOrEmptyRecordGivesDefaults) {
  TempDir dir;
  EXPECT_EQ(read_config(dir / "config.json"), config_defaults());
  EXPECT_FALSE(fs::exists(dir / "config.json"));  // nothing written until a change
  // Whitespace around an empty object, a carriage return and a tab included, still gives a valid
  // empty record.
  EXPECT_EQ(read_text(dir, " {}\r\n\t"), config_defaults());
  EXPECT_EQ(read_config(dir.path()), config_defaults());  // a folder in its place
}

TEST(ConfigFile, AnyViolationGivesTheWholeDefaultRecord) {
  using namespace std::string_literals;
  // 127 nested arrays inside the outer object make 128 levels, the most the parser accepts.
  const std::string deep_unknown = R"({"hotkey":"X","junk":)" + nested(127) + "}";
  // Each text holds one fault, usually next to a valid hotkey, so a passing case shows that not
  // even the good field survives; the 15-value array is one more than the 14 top-level fields.
  const std::string cases[] = {
      R"({"hotkey":"A","hotkey":"B"})",
      R"({"hotkey":"A","capture":{"max_chars":5,"max_chars":6}})",
      R"({"hotkey":"A","junk":1,"junk":2})",
      R"({"hotkey":"A","junk":{"x":1,"x":1}})",
      R"({"hotkey":"A","theme":"Dark"})",
      R"({"hotkey":"A","theme":{"dark":null,"light":null}})",
      R"({"hotkey":"A","theme":{"dark":1}})",
      R"({"hotkey":"A","theme":2})",
      R"({"hotkey":"A","capture":{"retention_days":1.5}})",
      R"({"hotkey":"A","capture":{"retention_days":"90"}})",
      R"({"hotkey":"A","capture":{"retention_days":1e2}})",
      R"({"hotkey":"A","capture":{"retention_days":9223372036854775808}})",
      R"({"hotkey":"A","capture":{"max_chars":-1}})",
      R"({"hotkey":"A","capture":{"max_chars":18446744073709551616}})",
      R"({"hotkey":"A","capture":{"paste_sources":{"added":[]}}})",
      R"({"hotkey":"A","capture":{"paste_sources":[[]]}})",
      R"({"hotkey":"A","capture":{"ignored_apps":["a",1]}})",
      R"({"hotkey":"A","capture":{"merge_separator":null}})",
      R"({"hotkey":null})",
      R"({"hotkey":"A","fast_append":1})",
      R"({"hotkey":"A"}x)",
      R"({"hotkey":"A"} {})",
      R"({"hotkey":"A",})",
      R"(["A","B",true,"system",true,"system",true,true,true,true,true,true,false,{},1])",
      "\xEF\xBB\xBF{\"hotkey\":\"A\"}",
      "{\"hotkey\":\"A\xff\"}",
      "[]x",
      "",
      "42",
      "{\"theme\":\"dark\"}\0junk"s,
      "{\"theme\":\"dark\"}\0"s,
      "{\"theme\":\"dark\"}\n\0\n"s,
  };
  TempDir dir;
  for (const std::string& text : cases) EXPECT_EQ(read_text(dir, text), config_defaults()) << text;

  // One level more than deep_unknown, 129 in all, so the otherwise valid hotkey is lost too.
  const std::string too_deep = R"({"hotkey":"X","junk":)" + nested(128) + "}";
  EXPECT_EQ(read_text(dir, too_deep), config_defaults());
  EXPECT_EQ(read_text(dir, deep_unknown).hotkey, "X");  // 128 levels in all is still fine
}

TEST(ConfigFile, ValidFilesKeepWhatTheyHold) {
  TempDir dir;
  EXPECT_EQ(read_text(dir, R"({"theme":{"dark":null}})").theme, Theme::Dark);
  // Unknown keys are skipped along with their values, however deeply nested.
  EXPECT_EQ(read_text(dir, R"({"theme":"light","unknown":[1,{"a":null}]})").theme, Theme::Light);

  // Three values fill hotkey, skip_hotkey and skip_hotkey_on; capture keeps its defaults.
  const Config positional = read_text(dir, R"(["A","B",false])");
  EXPECT_EQ(positional.hotkey, "A");
  EXPECT_EQ(positional.skip_hotkey, "B");
  EXPECT_FALSE(positional.skip_hotkey_on);
  EXPECT_EQ(positional.capture, config_defaults().capture);

  // The largest uint64 is accepted as max_chars, and a negative retention passes through.
  const Config numbers =
      read_text(dir, R"({"capture":{"max_chars":18446744073709551615,"retention_days":-3,)"
                     R"("paste_sources":[["com.a"],[]]}})");
  EXPECT_EQ(numbers.capture.max_chars, 18446744073709551615u);
  EXPECT_EQ(numbers.capture.retention_days, -3);  // reading does not normalise
  EXPECT_EQ(numbers.capture.paste_sources.added, std::vector<std::string>{"com.a"});
}

TEST(ConfigFile, MigratesRecordsWithoutOfferedApps) {
  TempDir dir;
  const Config defaults = config_defaults();

  // An empty capture object: defaults, and the absent list is filled in.
  const Config empty_capture = read_text(dir, R"({"capture":{}})");
  // The empty capture gets its offered_apps from the migration, so the result equals the defaults.
  EXPECT_EQ(empty_capture, defaults);

  const Config old = read_text(
      dir, R"({"capture":{"ignored_apps":["keepass.exe","KeePass.exe","com.x","bitwarden.exe"],)"
           R"("offered_apps":null}})");
  // The migration drops "keepass.exe" and "bitwarden.exe" but keeps "KeePass.exe" and "com.x", so
  // its matching is case-sensitive; a null offered_apps counts as absent.
  EXPECT_EQ(old.capture.ignored_apps, (std::vector<std::string>{"KeePass.exe", "com.x"}));
  EXPECT_EQ(old.capture.offered_apps, default_ignored_apps());

  // A record that holds the list is left alone.
  const Config kept =
      read_text(dir, R"({"capture":{"ignored_apps":["keepass.exe"],"offered_apps":[]}})");
  EXPECT_EQ(kept.capture.ignored_apps, std::vector<std::string>{"keepass.exe"});
  EXPECT_EQ(kept.capture.offered_apps, std::vector<std::string>{});

  // The migration is not written back.
  EXPECT_EQ(read_file(dir / "config.json"),
            R"({"capture":{"ignored_apps":["keepass.exe"],"offered_apps":[]}})");
}

TEST(ConfigFile, ReadingWithoutTheMigrationLeavesOfferedAppsAbsent) {
  // config_from_text applies no migration, so offered_apps stays absent and is written back as
  // null.
  const auto config = config_from_text(R"({"capture":{"max_chars":5}})");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->capture.max_chars, 5u);
  EXPECT_FALSE(config->capture.offered_apps.has_value());
  Settings expected = default_settings();
  expected.max_chars = 5;
  expected.offered_apps.reset();
  EXPECT_EQ(config->capture, expected);
  EXPECT_NE(serialize_config(*config).find(R"("offered_apps":null)"), std::string::npos);
}

TEST(ConfigFile, SavedRecordReadsBackUnchangedAndOwnerOnly) {
  TempDir dir;
  Config config = config_defaults();
  config.hotkey = "Super+Shift+KeyV";
  config.theme = Theme::Dark;
  config.send_usage_weekly = true;
  config.language = "fr";
  config.capture.max_chars = 18446744073709551615u;
  config.capture.retention_days = -1;
  config.capture.merge_separator = "\n\u00e9/\"\\\x01\x1f\x7f";
  config.capture.offered_apps.reset();  // written as null
  config.capture.paste_sources = {{"com.a", "com.b"}, {"com.c"}};
  const fs::path path = dir / "config.json";

  ASSERT_TRUE(save_config(config, path));
  const std::string file = read_file(path);
  EXPECT_NE(file.find(R"("merge_separator": "\n)" "\u00e9" R"(/\"\\\u0001\u001f)" "\x7f\""),
            std::string::npos)
      << file;
  EXPECT_NE(file.find(R"("offered_apps": null,)"), std::string::npos);
  // The file ends at the closing brace, with no trailing newline.
  EXPECT_EQ(file.back(), '}');
  struct stat st {};
  ::stat(path.c_str(), &st);
  // Only the owner may read or write the saved file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const auto back = config_from_text(file);  // without the start-up migration
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, config);
  // Saving what was read back gives the same bytes, so the format is stable across a round trip.
  ASSERT_TRUE(save_config(*back, path));
  EXPECT_EQ(read_file(path), file);
}

TEST(ConfigFile, UnknownKeysVanishAtTheNextSave) {
  TempDir dir;
  const Config config = read_text(dir, R"({"future":{"x":[1,2]},"hotkey":"A"})");
  ASSERT_TRUE(save_config(config, dir / "config.json"));
  // Unknown keys are skipped when read, so the save that follows drops them.
  EXPECT_EQ(read_file(dir / "config.json").find("future"), std::string::npos);
}

TEST(ConfigFromValue, ReadsParsedValuesByTheSameRules) {
  // The capture record is in positional form: 7 fills max_chars, and offered_apps stays absent
  // since no migration runs here.
  const auto ok = config_from_value(nlohmann::json::parse(R"({"theme":"dark","capture":[7]})"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->theme, Theme::Dark);
  EXPECT_EQ(ok->capture.max_chars, 7u);
  EXPECT_FALSE(ok->capture.offered_apps.has_value());

  const auto bad = config_from_value(nlohmann::ordered_json::parse(R"({"capture":{"max_chars":-1}})"));
  ASSERT_FALSE(bad);
  // The message carries the dotted path of the failing value.
  EXPECT_NE(bad.error().message.find("capture.max_chars"), std::string::npos) << bad.error().message;

  // null is not an object, so reading it fails.
  EXPECT_FALSE(config_from_value(nlohmann::json(nullptr)));
  // The sub-record readers follow the same rules: a missing "added" fails, while the keys may come
  // in any order.
  EXPECT_FALSE(capture_from_value(nlohmann::ordered_json::parse(R"({"paste_sources":{"removed":[]}})")));
  EXPECT_TRUE(source_choices_from_value(nlohmann::ordered_json::parse(R"({"removed":[],"added":["a"]})")));
}

TEST(StrictJson, RefusesRepeatedKeysAtAnyDepth) {
  // Keys need only be unique within each object, not across the document.
  EXPECT_TRUE(parse_strict_json(R"([{"a":1},{"a":2}])"));  // equal keys in different objects
  EXPECT_EQ(parse_strict_json(R"([{"a":{"b":1,"b":2}}])").error(), "duplicate key \"b\"");
  // 128 levels pass and 129 fail.
  EXPECT_TRUE(parse_strict_json(nested(128)));
  EXPECT_FALSE(parse_strict_json(nested(129)));
  EXPECT_FALSE(parse_strict_json(nested(100000)));  // no recursion to overflow
  const auto kept = parse_strict_json(R"({"z":1,"a":[true,null,"x"]})");
  ASSERT_TRUE(kept);
  // dump keeps "z" before "a", so the parsed value keeps the key order as written.
  EXPECT_EQ(kept->dump(), R"({"z":1,"a":[true,null,"x"]})");
}

}  // namespace
}  // namespace tavo
