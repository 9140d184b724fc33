#include "desktop/ui/hotkeys.h"

#include <gtest/gtest.h>

#include "desktop/ui/shortcut.h"
#include "desktop/ui/tray_menu.h"
#include "desktop/ui/ui_fixture_for_tests.h"
#include "desktop/platform/standin/queue_main_loop.h"
#include "desktop/platform/standin/scripted_hotkeys.h"

namespace tavo {
namespace {

Shortcut sc(std::string_view text) { return parse_shortcut(text).value(); }

class RegisterHotkeys : public ::testing::Test {
 protected:
  RegisterHotkeys() { platform_.hotkeys = hotkeys_; }

  // Registers and answers what went to the standard error stream.
  std::string register_and_capture(const Config& config, bool& main_held) {
    ::testing::internal::CaptureStderr();
    main_held = register_hotkeys(platform_, config);
    return ::testing::internal::GetCapturedStderr();
  }

  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::shared_ptr<QueueMainLoop> loop_ = std::make_shared<QueueMainLoop>(recorder_);
  std::shared_ptr<ScriptedHotkeys> hotkeys_ = std::make_shared<ScriptedHotkeys>(recorder_, loop_);
  Platform platform_;
};

TEST_F(RegisterHotkeys, RegistersTheSkipShortcutThenTheHistoryShortcutAndNeverTwice) {
  bool held = false;
  EXPECT_EQ(register_and_capture(config_defaults(), held), "");
  EXPECT_TRUE(held);
  EXPECT_EQ(hotkeys_->registered(), (std::vector{sc("Super+Alt+Shift+KeyX"), sc("Super+Alt+KeyX")}));

  recorder_->clear_calls();
  EXPECT_TRUE(register_hotkeys(platform_, config_defaults()));
  EXPECT_EQ(recorder_->count("hotkeys.register"), 0u);
  EXPECT_EQ(hotkeys_->registered().size(), 2u);
}

TEST_F(RegisterHotkeys, LeavesOutTheSkipShortcutWhenOffOrEqualToTheHistoryShortcut) {
  Config off = config_defaults();
  off.skip_hotkey_on = false;
  EXPECT_TRUE(register_hotkeys(platform_, off));
  EXPECT_EQ(hotkeys_->registered(), (std::vector{sc("Super+Alt+KeyX")}));

  ASSERT_TRUE(hotkeys_->unregister_all());
  Config same = config_defaults();
  same.skip_hotkey = "alt+cmd+x";  // the history shortcut spelt otherwise
  bool held = false;
  EXPECT_EQ(register_and_capture(same, held), "");
  EXPECT_TRUE(held);
  EXPECT_EQ(hotkeys_->registered(), (std::vector{sc("Super+Alt+KeyX")}));
}

TEST_F(RegisterHotkeys, AHistoryShortcutTakenByAnotherAppIsReportedNotLogged) {
  hotkeys_->take_by_other_app(sc("Super+Alt+KeyX"));
  bool held = true;
  EXPECT_EQ(register_and_capture(config_defaults(), held), "");
  EXPECT_FALSE(held);
  EXPECT_EQ(hotkeys_->registered(), (std::vector{sc("Super+Alt+Shift+KeyX")}));
}

TEST_F(RegisterHotkeys, ASkipShortcutThatFailsIsLoggedAndTheHistoryShortcutStillRegisters) {
  hotkeys_->take_by_other_app(sc("Super+Alt+Shift+KeyX"));
  bool held = false;
  EXPECT_EQ(register_and_capture(config_defaults(), held), "tavo: could not register hotkey Super+Alt+Shift+KeyX\n");
  EXPECT_TRUE(held);

  Config broken = config_defaults();
  broken.skip_hotkey = "Super+Nope";
  EXPECT_EQ(register_and_capture(broken, held), "tavo: could not register hotkey Super+Nope\n");
  EXPECT_TRUE(held);
  EXPECT_EQ(hotkeys_->registered(), (std::vector{sc("Super+Alt+KeyX")}));
}

TEST_F(RegisterHotkeys, AHistoryShortcutThatDoesNotParseIsNotHeld) {
  Config broken = config_defaults();
  broken.hotkey = "Super+";
  broken.skip_hotkey_on = false;
  EXPECT_FALSE(register_hotkeys(platform_, broken));
  EXPECT_TRUE(hotkeys_->registered().empty());
}

TEST(HotkeyAction, OnlyAPressOfTheLiveSkipShortcutArmsEverythingElseTogglesThePanel) {
  Config on = config_defaults();
  Config off = config_defaults();
  off.skip_hotkey_on = false;
  Config same = config_defaults();
  same.skip_hotkey = same.hotkey;
  Config broken_skip = config_defaults();
  broken_skip.skip_hotkey = "Super+Nope";

  struct Case {
    const Config* config;
    std::string_view fired;
    HotkeyState state;
    HotkeyAction action;
  } cases[] = {
      {&on, "Super+Alt+Shift+KeyX", HotkeyState::Pressed, HotkeyAction::kToggleSkipNext},
      {&on, "Super+Alt+KeyX", HotkeyState::Pressed, HotkeyAction::kTogglePanel},
      {&on, "Super+Alt+Shift+KeyX", HotkeyState::Released, HotkeyAction::kNone},
      {&on, "Super+Alt+KeyX", HotkeyState::Released, HotkeyAction::kNone},
      {&off, "Super+Alt+Shift+KeyX", HotkeyState::Pressed, HotkeyAction::kTogglePanel},
      {&same, "Super+Alt+KeyX", HotkeyState::Pressed, HotkeyAction::kTogglePanel},
      {&broken_skip, "Super+Alt+Shift+KeyX", HotkeyState::Pressed, HotkeyAction::kTogglePanel},
      {&on, "Control+F1", HotkeyState::Pressed, HotkeyAction::kTogglePanel},  // a stale registration
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fired);
    EXPECT_EQ(hotkey_action(*c.config, sc(c.fired), c.state), c.action);
  }
}

// The shortcuts as the program wires them: registered with the service,
// whose handler is on_hotkey, and a menu to follow.
class HotkeyHandling : public test_support::UiFixture {
 protected:
  void SetUp() override {
    make_panel_window();
    ASSERT_TRUE(install_tray_menu(app_));
    s_.hotkeys->set_handler([this](const Shortcut& fired, HotkeyState state) { on_hotkey(app_, fired, state); });
    ASSERT_TRUE(register_hotkeys(app_.platform, state_->config.copy()));
  }

  void press(std::string_view text, HotkeyState state = HotkeyState::Pressed) {
    ASSERT_TRUE(s_.hotkeys->press(sc(text), state)) << text;
    s_.main_loop->run_pending();
  }

  nlohmann::ordered_json skip_item() const { return s_.tray->menu_items()[2]; }
  bool panel_visible() const { return windows_->info("popup")->visible; }
};

TEST_F(HotkeyHandling, TheSkipShortcutArmsThenDisarmsAndTheCheckMarkFollows) {
  press("Super+Alt+Shift+KeyX");
  EXPECT_TRUE(state_->ignore_next_copy.load());
  EXPECT_EQ(skip_item()["checked"], true);
  press("Super+Alt+Shift+KeyX", HotkeyState::Released);
  EXPECT_TRUE(state_->ignore_next_copy.load());
  press("Super+Alt+Shift+KeyX");
  EXPECT_FALSE(state_->ignore_next_copy.load());
  EXPECT_EQ(skip_item()["checked"], false);
  EXPECT_FALSE(panel_visible());
}

TEST_F(HotkeyHandling, TheHistoryShortcutTogglesThePanelAndAReleaseDoesNothing) {
  press("Super+Alt+KeyX");
  EXPECT_TRUE(panel_visible());
  press("Super+Alt+KeyX", HotkeyState::Released);
  EXPECT_TRUE(panel_visible());
  press("Super+Alt+KeyX");
  EXPECT_FALSE(panel_visible());
  EXPECT_FALSE(state_->ignore_next_copy.load());
}

TEST_F(HotkeyHandling, WithBothShortcutsEqualTheCombinationTogglesThePanel) {
  state_->config.lock()->skip_hotkey = "Alt+Super+KeyX";
  press("Super+Alt+KeyX");
  EXPECT_TRUE(panel_visible());
  EXPECT_FALSE(state_->ignore_next_copy.load());
}

TEST_F(HotkeyHandling, RebuildingTheSkipItemKeepsItsTranslatedTextCheckMarkAndPlace) {
  {
    auto menu = state_->tray_menu.lock();
    ASSERT_TRUE((*menu)->skip_next->set_text("Nächste Kopie ignorieren"));
    ASSERT_TRUE((*menu)->skip_next->set_checked(true));
  }
  Config config = state_->config.copy();
  config.skip_hotkey = "Control+Shift+KeyV";
  sync_skip_menu_item(app_, config);
  EXPECT_EQ(skip_item()["text"], "Nächste Kopie ignorieren");
  EXPECT_EQ(skip_item()["checked"], true);
  EXPECT_EQ(skip_item()["accelerator"], "Control+Shift+KeyV");
  EXPECT_EQ(state_->tray_menu.lock()->value().skip_next->accelerator(), sc("Control+Shift+KeyV"));

  config.skip_hotkey_on = false;
  sync_skip_menu_item(app_, config);
  EXPECT_TRUE(skip_item()["accelerator"].is_null());
  config.skip_hotkey_on = true;
  config.skip_hotkey = "Control+Nope";
  sync_skip_menu_item(app_, config);
  EXPECT_TRUE(skip_item()["accelerator"].is_null());
  EXPECT_EQ(s_.tray->menu_items().size(), 8u);
}

TEST_F(HotkeyHandling, AnItemThatCannotBeInsertedGivesWayToTheOldOne) {
  const auto before = state_->tray_menu.lock()->value().skip_next;
  s_.recorder->fail("tray.menu.insert", 1);
  Config config = state_->config.copy();
  config.skip_hotkey = "Control+Shift+KeyV";
  sync_skip_menu_item(app_, config);
  EXPECT_EQ(state_->tray_menu.lock()->value().skip_next, before);
  EXPECT_EQ(skip_item()["id"], "skip_next");
  EXPECT_EQ(skip_item()["accelerator"], "Alt+Shift+Super+KeyX");

  s_.recorder->fail("tray.menu.remove_at", 1);
  sync_skip_menu_item(app_, config);
  EXPECT_EQ(s_.tray->menu_items().size(), 8u);
  EXPECT_EQ(skip_item()["accelerator"], "Alt+Shift+Super+KeyX");
}

}  // namespace
}  // namespace tavo
