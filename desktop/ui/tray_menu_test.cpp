/*
 * Tests the tray that install_tray_menu builds against a recording tray service: item order and
 * accelerators, the icon's picture and flags, pause and skip-next toggling with the stroke, a
 * disarm from another thread, deleting recent clips, the other items' actions, and installing with
 * show_tray off or with a failing icon. choose picks an item the way a user would and runs the
 * pending main-loop work, so posted syncs have landed before the assertions.
 */
#include "desktop/ui/tray_menu.h"

#include "core/capture.h"
#include "core/clip_ops.h"
#include "desktop/ui/hotkeys.h"
#include "desktop/ui/tray_menu_pictures.h"
#include "desktop/ui/ui_fixture_for_tests.h"
#include "desktop/platform/standin/png_codec.h"

namespace tavo {
namespace {

using test_support::UiFixture;

class TrayTest : public UiFixture {
 protected:
  void SetUp() override {
    // The panel window is made before the tray so that "open" has a popup to show and hide.
    make_panel_window();
    ASSERT_TRUE(install_tray_menu(app_));
  }

  // Chooses a menu item as the user would, and lets the main loop run.
  void choose(std::string_view id) {
    ASSERT_TRUE(s_.tray->choose(id)) << id;
    s_.main_loop->run_pending();
  }

  // The picture counts as crossed only when the icon's bytes equal the crossed PNG exactly.
  bool crossed() const {
    const auto icon = s_.tray->icon();
    const ByteView crossed_picture = tray_picture(true);
    return icon && Bytes(crossed_picture.begin(), crossed_picture.end()) == icon->picture_png;
  }

  // Gives JSON null when no item has the id, so a check on a missing item fails instead of
  // throwing.
  nlohmann::ordered_json item(std::string_view id) const {
    for (const auto& i : s_.tray->menu_items()) {
      if (i["id"] == id) return i;
    }
    return nullptr;
  }

  // The clip is written to the database and to the engine's in-memory list, which is the list the
  // deletion test reads back. Its created and used times are the same.
  std::int64_t add_clip_at(std::string text, std::int64_t created, bool pinned = false) {
    auto engine = state_->history_engine.lock();
    Clip clip;
    clip.text = std::move(text);
    clip.created_at = clip.used_at = created;
    clip.pinned = pinned;
    auto id = insert_clip(engine->database, clip, {});
    EXPECT_TRUE(id.has_value());
    clip.id = id.value_or(0);
    engine->clips.push_back(clip);
    return clip.id;
  }
};

// Separators are shown as "-" and the order is compared exactly. The update item exists with its
// placeholder text but is not in the menu, and the skip accelerator comes from the default config.
TEST_F(TrayTest, TheMenuHasItsItemsInOrderAndTheIconItsPicture) {
  const auto items = s_.tray->menu_items();
  std::vector<std::string> shown;
  for (const auto& i : items) shown.push_back(i["kind"] == "separator" ? "-" : i["text"].get<std::string>());
  EXPECT_EQ(shown, (std::vector<std::string>{"Open history", "Pause capturing", "Ignore next copy", "-",
                                             "Delete last 5 minutes", "-", "Settings …", "Quit Tavo"}));
  EXPECT_EQ(item("settings")["accelerator"], "Super+Comma");
  EXPECT_EQ(item("skip_next")["accelerator"], "Alt+Shift+Super+KeyX");
  EXPECT_EQ(item("pause")["kind"], "check");
  EXPECT_EQ(item("pause")["checked"], false);
  const auto icon = s_.tray->icon();
  ASSERT_TRUE(icon.has_value());
  EXPECT_TRUE(icon->visible);
  EXPECT_TRUE(icon->template_image);
  EXPECT_EQ(icon->tooltip, "Tavo");
  EXPECT_FALSE(crossed());
  const auto menu = state_->tray_menu.copy();
  ASSERT_TRUE(menu.has_value());
  EXPECT_EQ(menu->update_label, "Install update {version} …");
  EXPECT_FALSE(menu->update_shown);
  EXPECT_EQ(menu->update->text(), "Install update …");
  EXPECT_EQ(menu->menu->position("update"), std::nullopt);

  // Both pictures are 44 x 44 RGBA PNGs.
  for (bool c : {false, true}) {
    const auto decoded = decode_png(tray_picture(c));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, 44u);
    EXPECT_EQ(decoded->height, 44u);
  }
}

// The icon opens its menu on a left click, so the popup stays hidden.
TEST_F(TrayTest, ALeftClickOpensTheMenuNotThePanel) {
  EXPECT_TRUE(s_.tray->click_icon());
  s_.main_loop->run_pending();
  EXPECT_FALSE(windows_->info("popup")->visible);
}

// The second choice flips the check back, so capture resumes and the stroke goes away.
TEST_F(TrayTest, PausingTwiceResumesAndTheIconFollows) {
  choose("pause");
  EXPECT_TRUE(state_->capture_paused.load());
  EXPECT_TRUE(crossed());
  EXPECT_TRUE(s_.tray->icon()->template_image);
  choose("pause");
  EXPECT_FALSE(state_->capture_paused.load());
  EXPECT_FALSE(crossed());
  EXPECT_EQ(item("pause")["checked"], false);
}

// The count is read after two copies and stored when skipping is armed. The stroke stays after
// unpausing because the skip is still armed. A third copy followed by disarming leaves the stored
// count unchanged.
TEST_F(TrayTest, IgnoringTheNextCopyArmsAtTheCurrentCountAndKeepsTheStrokeWhilePaused) {
  s_.pasteboard->copy_text_from_other_app("one");
  s_.pasteboard->copy_text_from_other_app("two");
  const std::int64_t count = s_.pasteboard->change_count();
  choose("pause");
  choose("skip_next");
  EXPECT_TRUE(state_->ignore_next_copy.load());
  EXPECT_EQ(state_->ignore_next_count.load(), count);
  EXPECT_EQ(item("skip_next")["checked"], true);
  choose("pause");
  EXPECT_TRUE(crossed());  // still ignoring the next copy
  s_.pasteboard->copy_text_from_other_app("three");
  choose("skip_next");
  EXPECT_FALSE(state_->ignore_next_copy.load());
  EXPECT_EQ(state_->ignore_next_count.load(), count);  // disarming leaves it
  EXPECT_FALSE(crossed());
}

// The watcher's consume is simulated with compare_exchange, and the sync is posted from a separate
// thread. Running the main loop then clears the check mark and the stroke. An empty violation list
// means no main-thread-only call was made from that thread.
TEST_F(TrayTest, TheWatchersDisarmIsFollowedByTheMenu) {
  choose("skip_next");
  ASSERT_EQ(item("skip_next")["checked"], true);
  bool expected = true;
  ASSERT_TRUE(state_->ignore_next_copy.compare_exchange_strong(expected, false));  // the watcher consumed it
  std::thread([this] { post_skip_next_sync(app_); }).join();
  s_.main_loop->run_pending();
  EXPECT_EQ(item("skip_next")["checked"], false);
  EXPECT_FALSE(crossed());
  EXPECT_TRUE(s_.recorder->violations().empty());
}

// Clips at kNow - 300,001 and pinned clips survive, while the clip at exactly kNow - 300,000 is
// deleted along with the recent one. Pruning comes before the change event.
TEST_F(TrayTest, DeletingTheLastFiveMinutesKeepsOlderPinnedAndCollectedClips) {
  const auto old_clip = add_clip_at("old", kNow - 300'001);
  const auto edge = add_clip_at("edge", kNow - 300'000);
  const auto pinned = add_clip_at("pinned", kNow - 10, true);
  const auto recent = add_clip_at("recent", kNow - 10);
  choose("clear_recent");
  std::vector<std::int64_t> left;
  for (const Clip& c : state_->history_engine.lock()->clips) left.push_back(c.id);
  EXPECT_EQ(left, (std::vector<std::int64_t>{old_clip, pinned}));
  (void)edge;
  (void)recent;
  EXPECT_EQ(hook_calls(), (std::vector<test_support::HookCall>{{"prune", ""}, {"emit", "tavo://changed null"}}));

  clear_hooks();
  choose("clear_recent");  // nothing to delete: still announced
  EXPECT_EQ(hook_details("emit"), std::vector<std::string>{"tavo://changed null"});
}

// "open" toggles the popup. "settings" opens the page with an empty fragment, and "update", once
// appended by hand, opens it at "general". An unknown id does nothing, and "quit" exits with
// status 0.
TEST_F(TrayTest, OpenSettingsUpdateAndQuitDoWhatTheySay) {
  choose("open");
  EXPECT_TRUE(windows_->info("popup")->visible);
  choose("open");
  EXPECT_FALSE(windows_->info("popup")->visible);

  choose("settings");
  ASSERT_TRUE(windows_->exists("settings"));
  EXPECT_EQ(windows_->info("settings")->page, "settings.html#");
  ASSERT_TRUE(windows_->close("settings"));

  auto menu = state_->tray_menu.copy();
  ASSERT_TRUE(menu->menu->append(menu->update));
  choose("update");
  EXPECT_EQ(windows_->info("settings")->page, "settings.html#general");

  on_menu_event(app_, "no-such-item", nullptr);
  EXPECT_EQ(s_.main_loop->exit_status(), std::nullopt);
  choose("quit");
  EXPECT_EQ(s_.main_loop->exit_status(), 0);
}

// The skip shortcut Alt+Shift+Super+KeyX arms skipping. The hidden icon still takes the crossed
// picture and the item its check mark, and the icon stays hidden.
TEST_F(TrayTest, AHiddenIconStillFollowsTheSkipShortcut) {
  ASSERT_TRUE(s_.tray->set_icon_visible(kTrayIconId, false));
  on_hotkey(app_, {kModSuper | kModAlt | kModShift, Key::KeyX}, HotkeyState::Pressed);
  s_.main_loop->run_pending();
  EXPECT_FALSE(s_.tray->icon()->visible);
  EXPECT_TRUE(crossed());
  EXPECT_EQ(item("skip_next")["checked"], true);
}

// Has no SetUp, so each test calls install_tray_menu itself under its own conditions.
class TrayInstallTest : public UiFixture {};

TEST_F(TrayInstallTest, WithShowTrayOffTheIconIsBuiltThenHidden) {
  state_->config.lock()->show_tray = false;
  ASSERT_TRUE(install_tray_menu(app_));
  ASSERT_TRUE(s_.tray->icon().has_value());
  EXPECT_FALSE(s_.tray->icon()->visible);
}

TEST_F(TrayInstallTest, AnIconThatCannotBeMadeIsLoggedAndLeavesNoMenu) {
  // Only the first create_icon call is made to fail, and the resulting error message ends up in
  // the log line.
  s_.recorder->fail("tray.create_icon", 1);
  EXPECT_FALSE(install_tray_menu(app_));
  EXPECT_FALSE(state_->tray_menu.lock()->has_value());
  const std::string log = test_support::read_file(data_dir() / "tavo.log");
  EXPECT_NE(log.find(" could not create the tray icon: stand-in failure: tray.create_icon\n"), std::string::npos)
      << log;
  // Without a menu every menu operation does nothing.
  refresh_tray_icon(app_);
  arm_skip_next(app_, true);
  s_.main_loop->run_pending();
  sync_skip_menu_item(app_, config_defaults());
  // The ignore flag is still set, because arming changes the atomics even without a menu.
  EXPECT_TRUE(state_->ignore_next_copy.load());
}

}  // namespace
}  // namespace tavo
