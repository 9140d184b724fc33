#include "desktop/platform/standin/ui_controls.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

class UiControls : public ::testing::Test {
 protected:
  UiControls() {
    add_ui_controls(*shell_, standin_, [](std::string_view text) -> std::optional<Shortcut> {
      if (text == "Super+Alt+KeyX") return Shortcut{kModSuper | kModAlt, Key::KeyX};
      return std::nullopt;
    });
  }

  // Handles one control message and runs the main loop, as the shell's
  // reader thread and loop would.
  void control(nlohmann::ordered_json message) {
    shell_->handle_control(message);
    standin_.main_loop->run_pending();
  }

  StandinPlatform standin_ = make_standin_platform();
  std::shared_ptr<StandinWindowService> windows_ =
      std::make_shared<StandinWindowService>(standin_.recorder, standin_.main_loop, "http://tavo.localhost/");
  std::shared_ptr<StandinShell> shell_ = std::make_shared<StandinShell>(
      StandinShellOptions{standin_.recorder, standin_.main_loop, windows_, -1, false});
};

TEST_F(UiControls, AShortcutPressReachesTheProgramOnlyWhenItHoldsTheShortcut) {
  std::vector<HotkeyState> fired;
  standin_.hotkeys->set_handler([&](const Shortcut&, HotkeyState s) { fired.push_back(s); });
  control({{"op", "hotkey.press"}, {"shortcut", "Super+Alt+KeyX"}});
  EXPECT_TRUE(fired.empty());
  ASSERT_TRUE(standin_.hotkeys->register_shortcut({kModSuper | kModAlt, Key::KeyX}));
  control({{"op", "hotkey.press"}, {"shortcut", "Super+Alt+KeyX"}});
  control({{"op", "hotkey.press"}, {"shortcut", "Super+Alt+KeyX"}, {"state", "released"}});
  control({{"op", "hotkey.press"}, {"shortcut", "nonsense"}});
  EXPECT_EQ(fired, (std::vector<HotkeyState>{HotkeyState::Pressed, HotkeyState::Released}));

  control({{"op", "hotkey.take"}, {"shortcut", "Super+Alt+KeyX"}});
  ASSERT_TRUE(standin_.hotkeys->unregister_all());
  EXPECT_FALSE(standin_.hotkeys->register_shortcut({kModSuper | kModAlt, Key::KeyX}));
}

TEST_F(UiControls, PermissionsAndDisplaysAreSetAsTheDriverSays) {
  control({{"op", "permissions.set"}, {"paste", true}});
  EXPECT_TRUE(standin_.permissions->accessibility_trusted(false));
  EXPECT_FALSE(standin_.permissions->input_monitoring_granted());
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

}  // namespace
}  // namespace tavo
