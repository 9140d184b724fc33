#include "desktop/platform/standin/ui_controls.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

class UiControls : public ::testing::Test {
 protected:
  UiControls() {
    // The parser knows one text only, so any other shortcut parses to nothing; the "nonsense"
    // press below fires no handler for that reason.
    add_ui_controls(*shell_, standin_, [](std::string_view text) -> std::optional<Shortcut> {
      if (text == "Super+Alt+KeyX") return Shortcut{kModSuper | kModAlt, Key::KeyX};
      return std::nullopt;
    });
  }

  // Handles one control message and runs the main loop, as the shell's
  // reader thread and loop would.
  void control(nlohmann::ordered_json message) {
    shell_->handle_control(message);
    // Running the pending work means anything the handler posted to the main loop has happened
    // before the test reads state.
    standin_.main_loop->run_pending();
  }

  // Members start in declaration order, so `standin_` must come first: the window service and
  // shell take its recorder and main loop.
  StandinPlatform standin_ = make_standin_platform();
  std::shared_ptr<StandinWindowService> windows_ =
      std::make_shared<StandinWindowService>(standin_.recorder, standin_.main_loop, "http://tavo.localhost/");
  std::shared_ptr<StandinShell> shell_ = std::make_shared<StandinShell>(
      StandinShellOptions{standin_.recorder, standin_.main_loop, windows_, -1, false});
};

TEST_F(UiControls, AShortcutPressReachesTheProgramOnlyWhenItHoldsTheShortcut) {
  std::vector<HotkeyState> fired;
  standin_.hotkeys->set_handler([&](const Shortcut&, HotkeyState s) { fired.push_back(s); });
  // The shortcut is not registered yet, so this press must not reach the handler.
  control({{"op", "hotkey.press"}, {"shortcut", "Super+Alt+KeyX"}});
  EXPECT_TRUE(fired.empty());
  ASSERT_TRUE(standin_.hotkeys->register_shortcut({kModSuper | kModAlt, Key::KeyX}));
  control({{"op", "hotkey.press"}, {"shortcut", "Super+Alt+KeyX"}});
  // With no "state" key a press counts as Pressed; "released" gives Released, so the two messages
  // above yield exactly the two expected states.
  control({{"op", "hotkey.press"}, {"shortcut", "Super+Alt+KeyX"}, {"state", "released"}});
  control({{"op", "hotkey.press"}, {"shortcut", "nonsense"}});
  EXPECT_EQ(fired, (std::vector<HotkeyState>{HotkeyState::Pressed, HotkeyState::Released}));

  // Once the driver takes the shortcut, registering it fails even after the program has dropped
  // all of its own registrations.
  control({{"op", "hotkey.take"}, {"shortcut", "Super+Alt+KeyX"}});
  ASSERT_TRUE(standin_.hotkeys->unregister_all());
  EXPECT_FALSE(standin_.hotkeys->register_shortcut({kModSuper | kModAlt, Key::KeyX}));
}

TEST_F(UiControls, PermissionsAndDisplaysAreSetAsTheDriverSays) {
  // Only "paste" is granted, and the checks below show it grants accessibility trust but not input
  // monitoring.
  control({{"op", "permissions.set"}, {"paste", true}});
  EXPECT_TRUE(standin_.permissions->accessibility_trusted(false));
  EXPECT_FALSE(standin_.permissions->input_monitoring_granted());
  // No work area is given, and the check below shows the work width then matches the display's
  // width of 100; a null "primary" leaves no primary display.
  control({{"op", "screens.set"},
           {"displays", {{{"name", "A"}, {"x", 0}, {"y", 0}, {"width", 100}, {"height", 50}, {"scale", 2}}}},
           {"primary", nullptr}});
  control({{"op", "screens.pointer"}, {"x", 7}, {"y", 8}});
  const auto displays = standin_.screens->displays().value();
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_EQ(displays[0].work_width, 100);
  EXPECT_EQ(displays[0].scale, 2);
  EXPECT_EQ(standin_.screens->primary_display().value(), std::nullopt);
  EXPECT_EQ(standin_.screens->pointer_position().value(), (PhysicalPoint{7, 8}));
}

TEST_F(UiControls, KeysReachTheTapsAsTypedOrPosted) {
  std::vector<KeyEvent> heard;
  // The tap records every key it hears and answers true only for the V key code.
  auto tap = standin_.event_taps->create_key_tap({.listen_only = false, .at_head = true}, [&](const KeyEvent& e) {
    heard.push_back(e);
    return e.key_code == kKeyCodeV;
  });
  ASSERT_TRUE(tap);
  control({{"op", "keys.press"}, {"key_code", 9}, {"modifiers", {"command"}}});
  control({{"op", "keys.press"}, {"key_code", 0}, {"modifiers", {"shift", "option"}}, {"autorepeat", true}});
  control({{"op", "keys.press"}, {"key_code", 9}, {"modifiers", {"command"}}, {"posted", true}});
  control({{"op", "keys.press"}, {"key_code", 9}, {"modifiers", {"hyper"}}});
  ASSERT_EQ(heard.size(), 3u) << "an unknown modifier presses nothing";
  // The first press used key code 9 with "command", and it is heard as a physical V press with the
  // command flag.
  EXPECT_EQ(heard[0], ScriptedEventTaps::physical_key(kKeyCodeV, kEventFlagCommand));
  EXPECT_EQ(heard[1].flags, kEventFlagShift | kEventFlagOption);
  EXPECT_TRUE(heard[1].autorepeat);
  // A press with "posted" set arrives with the combined-session source state and a nonzero source
  // pid.
  EXPECT_EQ(heard[2].source_state, kEventSourceCombinedSession);
  EXPECT_NE(heard[2].source_pid, 0);
}

TEST_F(UiControls, TheFocusedApplicationWindowAndCaretAreSetAsTheDriverSays) {
  control({{"op", "accessibility.set"},
           {"app", {{"pid", 77}, {"name", "Terminal"}, {"bundle", "com.apple.Terminal"}}},
           {"window", {{"x", 10}, {"y", 20}, {"width", 800}, {"height", 600}}},
           {"caret", {{"x", 100}, {"y", 200}, {"width", 2}, {"height", 16}}}});
  EXPECT_EQ(standin_.accessibility->focused_app_pid(), 77);
  EXPECT_EQ(standin_.workspace->app_with_pid(77)->bundle, "com.apple.Terminal");
  EXPECT_EQ(standin_.accessibility->focused_window_frame(), (AxRect{10, 20, 800, 600}));
  EXPECT_EQ(standin_.accessibility->selected_text_bounds(), (AxRect{100, 200, 2, 16}));

  // A null caret clears the selection bounds.
  control({{"op", "accessibility.set"}, {"caret", nullptr}});
  EXPECT_EQ(standin_.accessibility->selected_text_bounds(), std::nullopt);
  EXPECT_EQ(standin_.accessibility->focused_app_pid(), 77) << "keys not given stay";
  // While the app is marked unresponsive, its window frame reads as nothing.
  control({{"op", "accessibility.set"}, {"unresponsive", true}});
  EXPECT_EQ(standin_.accessibility->focused_window_frame(), std::nullopt);
  // A null app clears the focused pid; the same message turns responsiveness back on.
  control({{"op", "accessibility.set"}, {"unresponsive", false}, {"app", nullptr}});
  EXPECT_EQ(standin_.accessibility->focused_app_pid(), std::nullopt);
}

}  // namespace
}  // namespace tavo
