/*
 * Runs the settings commands by name on a disk-backed fixture and checks every effect they
 * promise: the stored record, the written config.json, the history engine's settings, the two
 * switches, the tray icon and menu, the theme, emitted events and the shortcuts the hotkey service
 * holds. Each test starts with both default shortcuts registered and the panel window and tray
 * menu in place. Failures are forced three ways: a folder that blocks the configuration write, a
 * shortcut marked as taken by another application, or the recorder failing a named service call.
 * Helpers turn service and file state into comparable values.
 */
#include "desktop/commands/settings_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/commands/disk_state_fixture_for_tests.h"
#include "desktop/platform/standin/scripted_hotkeys.h"
#include "desktop/ui/hotkeys.h"
#include "desktop/ui/shortcut.h"
#include "desktop/ui/tray_menu.h"

namespace tavo {
namespace {

using test_support::DiskStateFixture;
using Json = nlohmann::ordered_json;

// The ignore list the tests expect from default_settings(): seven bundle identifiers, in this
// order.
const std::vector<std::string> kSevenManagers = {
    "com.apple.keychainaccess", "com.apple.SecurityAgent",   "com.apple.Passwords",
    "com.1password.1password",  "com.agilebits.onepassword7", "com.bitwarden.desktop",
    "org.keepassxc.keepassxc"};

class SettingsCommandsTest : public DiskStateFixture {
 protected:
  // The panel window and tray menu must exist before set_skip_hotkey can sync its menu item;
  // registering the defaults here means every test starts holding both the history shortcut and
  // the switched-on skip shortcut.
  void SetUp() override {
    make_panel_window();
    ASSERT_TRUE(install_tray_menu(app_));
    ASSERT_TRUE(register_hotkeys(s_.platform, config_defaults()));
    clear_hooks();
  }

  // Reads config.json whole, to compare with config_pretty of the record that the write should
  // have stored.
  std::string file_text() const {
    std::ifstream in(config_path());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The shortcuts the program holds, in the settings page's form.
  std::vector<std::string> held() const {
    std::vector<std::string> out;
    // shortcut_text writes modifiers in a fixed order, so a stored Super+Alt+KeyX is listed as
    // Alt+Super+KeyX.
    for (const Shortcut& s : s_.hotkeys->registered()) out.push_back(shortcut_text(s));
    return out;
  }
  Json menu_item(std::string_view id) const {
    for (const auto& i : s_.tray->menu_items()) {
      if (i["id"] == id) return i;
    }
    // A JSON null when no menu item has that id.
    return nullptr;
  }
  // Makes every later write of "config.json" fail: a folder sits where its
  // temporary file is created.
  void break_config_writes() { std::filesystem::create_directories(data_dir() / "config.partial"); }
};

// Changing language first shows the answer is the live record; ordered_json keeps key order, so
// matching serialize_config also proves the record's own order, which starts at hotkey.
TEST_F(SettingsCommandsTest, GetConfigAnswersTheStoredRecordInItsKeyOrder) {
  state_->config.lock()->language = "de";
  const Json answer = ok("get_config", Json::object());
  EXPECT_EQ(answer.dump(), serialize_config(state_->config.copy()));
  EXPECT_EQ(answer.begin().key(), "hotkey");
  EXPECT_EQ(answer["language"], "de");
}

TEST_F(SettingsCommandsTest, DefaultConfigKeepsFoundPasswordManagersIgnoredOnce) {
  {
    auto config = state_->config.lock();
    config->theme = Theme::Dark;
    config->capture.offered_apps =
        std::vector<std::string>{"com.example.vault", "com.1password.1password", "com.example.vault"};
  }
  // offered_apps holds vault, a manager already in the defaults, and vault again: vault is
  // appended once and the known manager skipped, giving eight entries; the state's Dark theme does
  // not leak into the answer.
  const Json answer = ok("default_config", Json::object());
  std::vector<std::string> expected = kSevenManagers;
  expected.push_back("com.example.vault");
  EXPECT_EQ(answer["capture"]["ignored_apps"].get<std::vector<std::string>>(), expected);
  // Everything else is the default, offered_apps included.
  Config defaults = config_defaults();
  defaults.capture.ignored_apps = expected;
  EXPECT_EQ(answer.dump(), serialize_config(defaults));

  // With no offered_apps the ignore list is just the seven defaults.
  state_->config.lock()->capture.offered_apps = std::nullopt;
  EXPECT_EQ(ok("default_config", Json::object())["capture"]["ignored_apps"].get<std::vector<std::string>>(),
            kSevenManagers);
}

TEST_F(SettingsCommandsTest, SetConfigWritesTheFileThenAppliesEverythingButTheShortcuts) {
  Config sent = config_defaults();
  // These shortcut fields differ from the stored ones and must be ignored: afterwards the record
  // keeps Super+Alt+KeyX, its skip shortcut and the switch on.
  sent.hotkey = "Control+KeyQ";
  sent.skip_hotkey = "Control+KeyW";
  sent.skip_hotkey_on = false;
  sent.theme = Theme::Dark;
  sent.fast_append = false;
  sent.warn_paste = false;
  // warn_paste false with warn_paste_keys true must leave the guard-keys switch false, since it
  // stores their conjunction.
  sent.warn_paste_keys = true;
  sent.show_tray = false;
  sent.language = "fr";
  // Seventy dashes and a padded mixed-case source show the record keeps values as sent while the
  // engine gets 64 dashes and the trimmed lower-case id.
  sent.capture.merge_separator = std::string(70, '-');
  sent.capture.paste_sources.added = {"  Org.Example  "};

  EXPECT_EQ(ok("set_config", {{"config", config_to_json(sent)}}), Json(nullptr));

  Config expected = sent;
  expected.hotkey = "Super+Alt+KeyX";
  expected.skip_hotkey = "Super+Alt+Shift+KeyX";
  expected.skip_hotkey_on = true;
  EXPECT_EQ(state_->config.copy(), expected);
  EXPECT_EQ(file_text(), config_pretty(expected));
  {
    // The history uses the normalised settings; the record keeps them as sent.
    auto e = engine();
    EXPECT_EQ(e->settings.merge_separator, std::string(64, '-'));
    EXPECT_EQ(e->settings.paste_sources.added, std::vector<std::string>{"org.example"});
  }
  EXPECT_FALSE(state_->fast_append_switch->load());
  EXPECT_FALSE(state_->guard_keys_switch->load());
  EXPECT_FALSE(s_.tray->icon()->visible);
  EXPECT_EQ(windows_->info("popup")->theme, "dark");
  EXPECT_EQ(emitted(), std::vector<std::string>{"tavo://config " + serialize_config(expected)});
  // Both default shortcuts are still held: set_config never touches registrations.
  EXPECT_EQ(held(), (std::vector<std::string>{"Alt+Shift+Super+KeyX", "Alt+Super+KeyX"}));
  EXPECT_TRUE(s_.recorder->violations().empty());
}

TEST_F(SettingsCommandsTest, SetConfigWithAnEmptyRecordStoresTheDefaultsAndTheStoredShortcuts) {
  {
    auto config = state_->config.lock();
    config->hotkey = "Control+KeyQ";
    config->skip_hotkey_on = false;
    config->paste_on_enter = false;
  }
  // An empty object reads as all defaults, so paste_on_enter returns to its default while hotkey
  // and skip_hotkey_on keep their stored values; the guard switch reads true because both warn
  // fields default on.
  EXPECT_EQ(ok("set_config", {{"config", Json::object()}}), Json(nullptr));
  Config expected = config_defaults();
  expected.hotkey = "Control+KeyQ";
  expected.skip_hotkey_on = false;
  EXPECT_EQ(state_->config.copy(), expected);
  EXPECT_TRUE(state_->guard_keys_switch->load());
}

TEST_F(SettingsCommandsTest, ASaveFromAnOlderCopyKeepsPasswordManagersFoundMeanwhile) {
  // The page's copy: one manager offered and ignored, one offered and
  // taken out of the ignore list by the user.
  Config page = config_defaults();
  page.capture.offered_apps = std::vector<std::string>{"com.example.vault", "com.example.keys"};
  page.capture.ignored_apps = {"com.example.vault", "com.example.notes"};
  {
    // Meanwhile the native side found two more; the user had let one of
    // them be recorded in an earlier session of this page.
    auto config = state_->config.lock();
    // The stored record is the page's copy plus safe and lock found later, with safe also ignored.
    config->capture = page.capture;
    config->capture.offered_apps->push_back("com.example.safe");
    config->capture.offered_apps->push_back("com.example.lock");
    config->capture.ignored_apps.push_back("com.example.safe");
  }
  Config sent = page;
  sent.paste_on_enter = false;
  // The user's edits: vault taken out of the ignore list, keys put in.
  sent.capture.ignored_apps = {"com.example.notes", "com.example.keys"};  // the user's own edits
  EXPECT_EQ(ok("set_config", {{"config", config_to_json(sent)}}), Json(nullptr));

  // Traced through keep_found_apps: the page knew vault and keys; safe and lock are new to it,
  // safe was ignored in the store so it is appended after notes and keys, lock was not so it stays
  // recorded, and vault stays out because the page decided it; offered_apps becomes the stored
  // four.
  const Config stored = state_->config.copy();
  EXPECT_FALSE(stored.paste_on_enter);
  EXPECT_EQ(stored.capture.ignored_apps,
            (std::vector<std::string>{"com.example.notes", "com.example.keys", "com.example.safe"}));
  EXPECT_EQ(stored.capture.offered_apps,
            (std::vector<std::string>{"com.example.vault", "com.example.keys", "com.example.safe", "com.example.lock"}));
  EXPECT_EQ(file_text(), config_pretty(stored));
  EXPECT_EQ(emitted(), std::vector<std::string>{"tavo://config " + serialize_config(stored)});

  // A page that knows of them decides: taking one out of the list stays out.
  sent = stored;
  std::erase(sent.capture.ignored_apps, "com.example.safe");
  // This copy lists safe as offered, so taking it out of the ignore list is honoured.
  EXPECT_EQ(ok("set_config", {{"config", config_to_json(sent)}}), Json(nullptr));
  EXPECT_EQ(state_->config.copy().capture.ignored_apps,
            (std::vector<std::string>{"com.example.notes", "com.example.keys"}));
}

TEST_F(SettingsCommandsTest, AFailedWriteChangesNothingAndAnnouncesNothing) {
  const Config before = state_->config.copy();
  const std::string separator_before = engine()->settings.merge_separator;
  // set_config writes before it applies anything, so blocking the write must leave every later
  // step undone.
  break_config_writes();
  Config sent = config_defaults();
  sent.fast_append = false;
  sent.show_tray = false;
  sent.theme = Theme::Light;
  sent.capture.merge_separator = "|";

  // The answer is the file system's own text for the blocked write.
  EXPECT_EQ(fail("set_config", {{"config", config_to_json(sent)}}), "File exists (os error 17)");
  EXPECT_EQ(state_->config.copy(), before);
  EXPECT_EQ(engine()->settings.merge_separator, separator_before);
  EXPECT_TRUE(state_->fast_append_switch->load());
  EXPECT_TRUE(s_.tray->icon()->visible);
  // No theme set on the popup means apply_theme never ran.
  EXPECT_EQ(windows_->info("popup")->theme, std::nullopt);
  EXPECT_TRUE(emitted().empty());
  // The failed write leaves no config.json behind.
  EXPECT_FALSE(std::filesystem::exists(config_path()));
}

TEST_F(SettingsCommandsTest, ArgumentErrorsChangeNothing) {
  const struct {
    const char* command;
    Json args;
    const char* error;
  } missing[] = {
      {"set_config", Json::object(),
       "invalid args `config` for command `set_config`: command set_config missing required key config"},
      {"set_hotkey", Json::object(),
       "invalid args `hotkey` for command `set_hotkey`: command set_hotkey missing required key hotkey"},
      {"set_skip_hotkey", {{"hotkey", "Control+KeyQ"}},
       "invalid args `on` for command `set_skip_hotkey`: command set_skip_hotkey missing required key on"},
      {"set_autostart", Json::object(),
       "invalid args `enabled` for command `set_autostart`: command set_autostart missing required key enabled"},
  };
  // A missing key gives a fixed message naming the argument and the command.
  for (const auto& c : missing) EXPECT_EQ(fail(c.command, c.args), c.error) << c.command;
  // A mismatch's detail is the reader's wording; the key and command are fixed.
  const struct {
    const char* command;
    Json args;
    const char* start;
  } mismatched[] = {
      {"set_config", {{"config", nullptr}}, "invalid args `config` for command `set_config`: "},
      {"set_config", {{"config", {{"theme", "blue"}}}}, "invalid args `config` for command `set_config`: "},
      {"set_config", {{"config", {{"fast_append", 1}}}}, "invalid args `config` for command `set_config`: "},
      {"set_autostart", {{"enabled", "yes"}}, "invalid args `enabled` for command `set_autostart`: "},
      {"set_autostart", {{"enabled", nullptr}}, "invalid args `enabled` for command `set_autostart`: "},
      {"set_skip_hotkey", {{"hotkey", "Control+KeyQ"}, {"on", "true"}},
       "invalid args `on` for command `set_skip_hotkey`: "},
  };
  for (const auto& c : mismatched) {
    const std::string error = fail(c.command, c.args);
    EXPECT_TRUE(error.starts_with(c.start)) << error;
    EXPECT_GT(error.size(), std::string_view(c.start).size()) << error;
  }
  // No bad argument reached the record, the file or the login-item service, whose plist would
  // otherwise appear.
  EXPECT_EQ(state_->config.copy(), config_defaults());
  EXPECT_TRUE(emitted().empty());
  EXPECT_FALSE(std::filesystem::exists(config_path()));
  EXPECT_FALSE(std::filesystem::exists(home_ / "Library/LaunchAgents/Tavo.plist"));
}

TEST_F(SettingsCommandsTest, SetHotkeyRegistersStoresAndWritesWithoutAnnouncing) {
  EXPECT_EQ(ok("suspend_hotkey", Json::object()), Json(nullptr));
  EXPECT_TRUE(held().empty());
  EXPECT_EQ(state_->config.copy().hotkey, "Super+Alt+KeyX");  // suspending stores nothing

  // set_hotkey registers the new text and gives back the old one (already given back here);
  // register_hotkeys then restores the skip shortcut from the record, so both are held again.
  EXPECT_EQ(ok("set_hotkey", {{"hotkey", "Control+Alt+KeyV"}}), Json(nullptr));
  EXPECT_EQ(state_->config.copy().hotkey, "Control+Alt+KeyV");
  EXPECT_EQ(held(), (std::vector<std::string>{"Control+Alt+KeyV", "Alt+Shift+Super+KeyX"}));
  EXPECT_EQ(file_text(), config_pretty(state_->config.copy()));
  // set_hotkey writes the file but emits nothing, unlike set_config.
  EXPECT_TRUE(emitted().empty());
  EXPECT_TRUE(s_.recorder->violations().empty());
}

TEST_F(SettingsCommandsTest, SetHotkeyRefusesTheOtherShortcutInAnyModifierOrderWhileItIsOn) {
  // same_shortcut ignores modifier order, so both spellings of the skip shortcut's keys are
  // refused while its switch is on, before any registration or write.
  EXPECT_EQ(fail("set_hotkey", {{"hotkey", "Shift+Super+Alt+KeyX"}}), kOtherHotkeyError);
  EXPECT_EQ(fail("set_hotkey", {{"hotkey", "Super+Alt+Shift+KeyX"}}), kOtherHotkeyError);
  EXPECT_EQ(state_->config.copy().hotkey, "Super+Alt+KeyX");
  EXPECT_EQ(held(), (std::vector<std::string>{"Alt+Shift+Super+KeyX", "Alt+Super+KeyX"}));
  EXPECT_FALSE(std::filesystem::exists(config_path()));

  // Switched off, the skip shortcut's keys are free for the history.
  ASSERT_EQ(ok("set_skip_hotkey", {{"hotkey", "Super+Alt+Shift+KeyX"}, {"on", false}}), Json(nullptr));
  // With the switch off the skip shortcut was given back, so set_hotkey can take those keys; the
  // old history shortcut is given back too, leaving one held.
  EXPECT_EQ(ok("set_hotkey", {{"hotkey", "Shift+Super+Alt+KeyX"}}), Json(nullptr));
  EXPECT_EQ(state_->config.copy().hotkey, "Shift+Super+Alt+KeyX");
  EXPECT_EQ(held(), std::vector<std::string>{"Alt+Shift+Super+KeyX"});
}

TEST_F(SettingsCommandsTest, AShortcutTheSystemRefusesLeavesTheOldOneStoredAndHeld) {
  // Marking the keys taken makes their registration fail with kShortcutTakenError; an unknown key
  // name fails earlier, in parse_shortcut, with its own text.
  s_.hotkeys->take_by_other_app(*parse_shortcut("Control+Alt+KeyV"));
  EXPECT_EQ(fail("set_hotkey", {{"hotkey", "Control+Alt+KeyV"}}), kShortcutTakenError);
  EXPECT_EQ(fail("set_hotkey", {{"hotkey", "Control+Alt+Nope"}}), "unknown key \"Nope\"");
  EXPECT_EQ(state_->config.copy().hotkey, "Super+Alt+KeyX");
  EXPECT_EQ(held(), (std::vector<std::string>{"Alt+Shift+Super+KeyX", "Alt+Super+KeyX"}));
  EXPECT_FALSE(std::filesystem::exists(config_path()));

  // The page's path: suspend, refused, resume: the old shortcuts come back.
  ok("suspend_hotkey", Json::object());
  // The refusal returns before anything is unregistered or stored, so resume_hotkey restores both
  // shortcuts from the unchanged record.
  EXPECT_EQ(fail("set_hotkey", {{"hotkey", "Control+Alt+KeyV"}}), kShortcutTakenError);
  EXPECT_EQ(ok("resume_hotkey", Json::object()), Json(nullptr));
  EXPECT_EQ(held(), (std::vector<std::string>{"Alt+Shift+Super+KeyX", "Alt+Super+KeyX"}));
}

TEST_F(SettingsCommandsTest, AFailedWriteAfterANewShortcutKeepsItInForce) {
  break_config_writes();
  ok("suspend_hotkey", Json::object());
  // The shortcut is registered and stored before the write fails, so the error comes back while
  // record and service already hold Control+KeyJ and the skip shortcut.
  EXPECT_EQ(fail("set_hotkey", {{"hotkey", "Control+KeyJ"}}), "File exists (os error 17)");
  EXPECT_EQ(state_->config.copy().hotkey, "Control+KeyJ");
  EXPECT_EQ(held(), (std::vector<std::string>{"Control+KeyJ", "Alt+Shift+Super+KeyX"}));
}

TEST_F(SettingsCommandsTest, SetSkipHotkeyFollowsItsSwitchAndTheMenuShowsIt) {
  // Off: given back, stored even when equal to the history shortcut.
  EXPECT_EQ(ok("set_skip_hotkey", {{"hotkey", "Alt+Super+KeyX"}, {"on", false}}), Json(nullptr));
  Config stored = state_->config.copy();
  EXPECT_EQ(stored.skip_hotkey, "Alt+Super+KeyX");
  EXPECT_FALSE(stored.skip_hotkey_on);
  EXPECT_EQ(held(), std::vector<std::string>{"Alt+Super+KeyX"});
  EXPECT_EQ(menu_item("skip_next")["accelerator"], nullptr);
  EXPECT_EQ(file_text(), config_pretty(stored));

  // On with the history shortcut's keys: refused.
  EXPECT_EQ(fail("set_skip_hotkey", {{"hotkey", "Super+Alt+KeyX"}, {"on", true}}), kOtherHotkeyError);

  // On with free keys: registered, shown beside the menu item.
  EXPECT_EQ(ok("set_skip_hotkey", {{"hotkey", "Control+Shift+KeyK"}, {"on", true}}), Json(nullptr));
  EXPECT_EQ(held(), (std::vector<std::string>{"Alt+Super+KeyX", "Control+Shift+KeyK"}));
  // Once the switch is on, sync_skip_menu_item shows the skip text beside the menu item.
  EXPECT_EQ(menu_item("skip_next")["accelerator"], "Control+Shift+KeyK");

  // The same text again registers nothing new; another text replaces it.
  s_.recorder->clear_calls();
  // The same text with the switch already on counts as unchanged, so register_text is skipped, as
  // the zero count of hotkeys.register shows.
  EXPECT_EQ(ok("set_skip_hotkey", {{"hotkey", "Control+Shift+KeyK"}, {"on", true}}), Json(nullptr));
  EXPECT_EQ(s_.recorder->count("hotkeys.register"), 0u);
  // A different text registers the new shortcut and gives the K one back.
  EXPECT_EQ(ok("set_skip_hotkey", {{"hotkey", "Control+Shift+KeyL"}, {"on", true}}), Json(nullptr));
  EXPECT_EQ(held(), (std::vector<std::string>{"Alt+Super+KeyX", "Control+Shift+KeyL"}));

  // Taken by another application: the old one stays.
  s_.hotkeys->take_by_other_app(*parse_shortcut("Control+Shift+KeyM"));
  // Registration fails before anything is stored, so the skip shortcut stays Control+Shift+KeyL.
  EXPECT_EQ(fail("set_skip_hotkey", {{"hotkey", "Control+Shift+KeyM"}, {"on", true}}), kShortcutTakenError);
  EXPECT_EQ(state_->config.copy().skip_hotkey, "Control+Shift+KeyL");
  EXPECT_TRUE(emitted().empty());
  EXPECT_TRUE(s_.recorder->violations().empty());
}

TEST_F(SettingsCommandsTest, LaunchAtLoginIsSwitchedThroughTheService) {
  EXPECT_EQ(ok("get_autostart", Json::object()), false);
  EXPECT_EQ(ok("set_autostart", {{"enabled", true}}), Json(nullptr));
  EXPECT_EQ(ok("get_autostart", Json::object()), true);
  EXPECT_TRUE(std::filesystem::exists(home_ / "Library/LaunchAgents/Tavo.plist"));

  // The recorder fails the next is_enabled call; get_autostart reads that failure as off through
  // value_or(false).
  s_.recorder->fail("login_items.is_enabled", 1);
  EXPECT_EQ(ok("get_autostart", Json::object()), false);  // unknown reads as off

  s_.recorder->fail("login_items.disable", 1);
  // The service's error text reaches the page unchanged, and launch at login stays on.
  EXPECT_EQ(fail("set_autostart", {{"enabled", false}}), "stand-in failure: login_items.disable");
  EXPECT_EQ(ok("get_autostart", Json::object()), true);
  EXPECT_EQ(ok("set_autostart", {{"enabled", false}}), Json(nullptr));
  EXPECT_EQ(ok("get_autostart", Json::object()), false);
}

}  // namespace
}  // namespace tavo
