/*
 * Drives registration and action choice against a scripted shortcut service that records its
 * calls, can mark shortcuts as taken by another app, and lists what it holds in registration
 * order. Captured standard error shows which failures are logged.
 */
#include "desktop/app/hotkeys.h"

#include <gtest/gtest.h>

#include "desktop/app/shortcut.h"
#include "desktop/platform/standin/queue_main_loop.h"
#include "desktop/platform/standin/scripted_hotkeys.h"

namespace tavo {
namespace {

Shortcut sc(std::string_view text) { return parse_shortcut(text).value(); }

class RegisterHotkeys : public ::testing::Test {
 protected:
  // Every test starts with the scripted service installed, so the missing-service panic is never
  // reached.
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
  // The skip shortcut is registered first, then the history shortcut.
  EXPECT_EQ(hotkeys_->registered(), (std::vector{sc("Super+Alt+Shift+KeyX"), sc("Super+Alt+KeyX")}));

  // A second run must hold both without any new register call.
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

  // Cleared first, so the next check sees only what the second configuration registers.
  ASSERT_TRUE(hotkeys_->unregister_all());
  Config same = config_defaults();
  // Shortcut comparison ignores case and order and treats "cmd" as Super, so no skip shortcut is
  // registered.
  same.skip_hotkey = "alt+cmd+x";  // the history shortcut spelt otherwise
  bool held = false;
  EXPECT_EQ(register_and_capture(same, held), "");
  EXPECT_TRUE(held);
  EXPECT_EQ(hotkeys_->registered(), (std::vector{sc("Super+Alt+KeyX")}));
}

TEST_F(RegisterHotkeys, AHistoryShortcutTakenByAnotherAppIsReportedNotLogged) {
  hotkeys_->take_by_other_app(sc("Super+Alt+KeyX"));
  bool held = true;
  // Failure of the history shortcut reaches the caller through the result only, with nothing
  // written to standard error.
  EXPECT_EQ(register_and_capture(config_defaults(), held), "");
  EXPECT_FALSE(held);
  EXPECT_EQ(hotkeys_->registered(), (std::vector{sc("Super+Alt+Shift+KeyX")}));
}

TEST_F(RegisterHotkeys, ASkipShortcutThatFailsIsLoggedAndTheHistoryShortcutStillRegisters) {
  hotkeys_->take_by_other_app(sc("Super+Alt+Shift+KeyX"));
  bool held = false;
  // The log line carries a "tavo: " prefix and a newline; the history shortcut's result is
  // unaffected.
  EXPECT_EQ(register_and_capture(config_defaults(), held), "tavo: could not register hotkey Super+Alt+Shift+KeyX\n");
  EXPECT_TRUE(held);

  Config broken = config_defaults();
  // A skip text that does not parse is logged the same way as one that is taken.
  broken.skip_hotkey = "Super+Nope";
  EXPECT_EQ(register_and_capture(broken, held), "tavo: could not register hotkey Super+Nope\n");
  EXPECT_TRUE(held);
  EXPECT_EQ(hotkeys_->registered(), (std::vector{sc("Super+Alt+KeyX")}));
}

TEST_F(RegisterHotkeys, AHistoryShortcutThatDoesNotParseIsNotHeld) {
  Config broken = config_defaults();
  // "Super+" has no key, so parsing fails and nothing is registered.
  broken.hotkey = "Super+";
  broken.skip_hotkey_on = false;
  EXPECT_FALSE(register_hotkeys(platform_, broken));
  EXPECT_TRUE(hotkeys_->registered().empty());
}

// Releases never act; a press of the skip shortcut arms skipping only when the skip shortcut is
// on, parses and differs from the history shortcut, and any other press toggles the panel.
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

}  // namespace
}  // namespace tavo
