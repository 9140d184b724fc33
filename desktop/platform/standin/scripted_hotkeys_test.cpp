#include "desktop/platform/standin/scripted_hotkeys.h"

#include <gtest/gtest.h>

#include <thread>

#include "desktop/platform/standin/queue_main_loop.h"

namespace tavo {
namespace {

constexpr Shortcut kHistory{kModSuper | kModAlt, Key::KeyX};
constexpr Shortcut kOther{kModControl, Key::F1};

class HotkeysStandin : public ::testing::Test {
 protected:
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::shared_ptr<QueueMainLoop> loop_ = std::make_shared<QueueMainLoop>(recorder_);
  ScriptedHotkeys hotkeys_{recorder_, loop_};
};

TEST_F(HotkeysStandin, APressReachesTheHandlerThroughTheMainLoopOnlyForAHeldShortcut) {
  std::vector<std::pair<std::string, HotkeyState>> fired;
  // The handler also checks that it runs on the main thread, since a press is delivered through
  // the loop rather than on the calling thread.
  hotkeys_.set_handler([&](const Shortcut& s, HotkeyState state) {
    EXPECT_TRUE(loop_->is_main_thread());
    fired.emplace_back(shortcut_text(s), state);
  });
  // A press of a shortcut the program does not hold returns false and posts nothing, so only the
  // two events after registering are expected below.
  EXPECT_FALSE(hotkeys_.press(kHistory));  // not held yet
  ASSERT_TRUE(hotkeys_.register_shortcut(kHistory));
  EXPECT_TRUE(hotkeys_.press(kHistory));
  EXPECT_TRUE(hotkeys_.press(kHistory, HotkeyState::Released));
  EXPECT_TRUE(fired.empty());  // waits for the main loop
  loop_->run_pending();
  // The canonical text lists Alt before Super even though kHistory was built as Super | Alt.
  EXPECT_EQ(fired, (std::vector<std::pair<std::string, HotkeyState>>{
                       {"Alt+Super+KeyX", HotkeyState::Pressed}, {"Alt+Super+KeyX", HotkeyState::Released}}));
}

TEST_F(HotkeysStandin, ShortcutsHeldByAnotherAppOrAlreadyHeldAreRefused) {
  hotkeys_.take_by_other_app(kOther);
  auto taken = hotkeys_.register_shortcut(kOther);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().message, kShortcutTakenError);
  ASSERT_TRUE(hotkeys_.register_shortcut(kHistory));
  auto twice = hotkeys_.register_shortcut(kHistory);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message, kShortcutHeldError);

  hotkeys_.release_by_other_app(kOther);
  EXPECT_TRUE(hotkeys_.register_shortcut(kOther));
  // Unregistering a shortcut that was never registered fails rather than being ignored.
  EXPECT_FALSE(hotkeys_.unregister_shortcut({kModShift, Key::KeyA}));
  EXPECT_TRUE(hotkeys_.unregister_shortcut(kHistory));
  EXPECT_EQ(hotkeys_.registered(), std::vector{kOther});
  EXPECT_TRUE(hotkeys_.unregister_all());
  EXPECT_TRUE(hotkeys_.registered().empty());
}

TEST_F(HotkeysStandin, RegistrationOffTheMainThreadFailsAndIsAViolation) {
  // The call runs on a new thread, which is not the loop's main thread, so it fails, registers
  // nothing and leaves exactly one violation.
  std::thread([&] { EXPECT_FALSE(hotkeys_.register_shortcut(kHistory)); }).join();
  EXPECT_FALSE(hotkeys_.is_registered(kHistory));
  EXPECT_EQ(recorder_->violations(), std::vector<std::string>{"hotkeys.register called off the main thread"});
}

TEST_F(HotkeysStandin, EveryChangeIsAnnouncedWithTheWholeRegisteredSet) {
  std::vector<std::string> seen;
  hotkeys_.set_announcer([&](const nlohmann::ordered_json& message) { seen.push_back(message.dump()); });
  ASSERT_TRUE(hotkeys_.register_shortcut(kHistory));
  ASSERT_TRUE(hotkeys_.register_shortcut(kOther));
  ASSERT_TRUE(hotkeys_.unregister_all());
  // Four messages for three changes: the first, empty set is sent when the announcer is set,
  // before any registration.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      R"({"type":"hotkeys","registered":[]})",
                      R"({"type":"hotkeys","registered":["Alt+Super+KeyX"]})",
                      R"({"type":"hotkeys","registered":["Alt+Super+KeyX","Control+F1"]})",
                      R"({"type":"hotkeys","registered":[]})",
                  }));
}

}  // namespace
}  // namespace tavo
