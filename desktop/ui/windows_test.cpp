/*
 * Tests the settings and viewer windows, themes and window events. The first test checks viewer
 * geometry with worked numbers and needs no fixture. The rest build the panel in SetUp, drive the
 * public calls through the fixture's platform and check the recorded window state, native styles,
 * shell emits and activation policies. Calls made from a worker thread are joined first;
 * run_pending then runs what they posted. Several tests end by asserting that the recorder saw no
 * violations.
 */
#include "desktop/ui/windows.h"

#include <thread>

#include "desktop/ui/panel.h"
#include "desktop/ui/ui_fixture_for_tests.h"

namespace tavo {
namespace {

using test_support::UiFixture;

TEST(ViewerFrame, NeverEnlargedAtLeast440WideCentredInTheWorkArea) {
  // A 5120 x 2880 pixel work area at scale 2 (2560 x 1440 points) from the
  // top of the display.
  const Display big{"5K", 0, 0, 5120, 2880, 2, 0, 0, 5120, 2880};
  // In points the picture is 2000 x 1500. The height ratio (1440 − 172) / 1500 ≈ 0.845 beats the
  // width ratio (2560 − 128) / 2000 ≈ 1.216. So 2000 × 0.845 rounds to 1691, and 1500 × 0.845
  // gives 1268 + 44 = 1312. Then y = (1440 − 1312) / 2 = 64.
  const ViewerFrame photo = viewer_frame(4000, 3000, big);
  EXPECT_EQ(photo.width, 1691);
  EXPECT_EQ(photo.height, 1312);
  EXPECT_EQ(photo.x, std::round((2560 - 1691) / 2.0));
  EXPECT_EQ(photo.y, 64);

  const Display plain{"HD", 0, 0, 1920, 1080, 1, 0, 25, 1920, 1055};
  // r is capped at 1, the width rises to 440 and the height is 16 + 44 = 60. The work area starts
  // 25 points down, which y includes.
  const ViewerFrame icon = viewer_frame(16, 16, plain);
  EXPECT_EQ(icon.width, 440);
  EXPECT_EQ(icon.height, 60);
  EXPECT_EQ(icon.x, 740);
  EXPECT_EQ(icon.y, std::round((1055 - 60) / 2.0 + 25));
  EXPECT_EQ(viewer_frame(0, 0, plain).height, 45);  // read as 1 x 1

  // A work area narrower than 440 points holds the viewer to its width.
  const Display narrow{"narrow", 0, 0, 400, 300, 1, 0, 0, 400, 300};
  // The 440 minimum is applied first and then held to the 400-point work area.
  EXPECT_EQ(viewer_frame(16, 16, narrow).width, 400);
}

class WindowsTest : public UiFixture {
 protected:
  // The panel must exist: the viewer places itself on the panel's display, and several tests show
  // or hide it.
  void SetUp() override { make_panel_window(); }

  // A stored picture clip, as capture leaves it in the history.
  void add_picture_clip(std::int64_t id, std::uint32_t w, std::uint32_t h, std::optional<std::int64_t> expires = {}) {
    Clip clip;
    clip.id = id;
    // Width and height as given; 4321 is the byte count carried into ViewerPicture.
    clip.image = ImageMeta{Hash32{0xab, 0xcd}, w, h, 4321};
    // Made a second before kNow, so the clip is alive unless `expires` says otherwise.
    clip.created_at = clip.used_at = kNow - 1000;
    clip.expires_at = expires;
    state_->history_engine.lock()->clips.push_back(clip);
  }

  // Runs the main loop's pending work so any posted window part finishes. A missing answer fails
  // the test and comes back as "no answer".
  std::expected<void, std::string> show(std::int64_t id) {
    std::optional<std::expected<void, std::string>> answer;
    show_viewer(app_, id, [&](std::expected<void, std::string> a) { answer = std::move(a); });
    s_.main_loop->run_pending();
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(std::unexpected("no answer"));
  }
};

TEST_F(WindowsTest, SettingsOpenedTwiceComeForwardAndGetTheTab) {
  show_popup(app_);
  open_settings_window(app_, std::nullopt);
  s_.main_loop->run_pending();
  ASSERT_TRUE(windows_->exists("settings"));
  // The title is the context's product name.
  WindowInfo settings = *windows_->info("settings");
  EXPECT_EQ(settings.page, "settings.html#");
  EXPECT_EQ(settings.title, "Tavo");
  EXPECT_EQ(settings.width, 760);
  EXPECT_EQ(settings.height, 580);
  EXPECT_TRUE(settings.focused);
  EXPECT_FALSE(windows_->info("popup")->visible);
  const auto native = native_->record("settings");
  EXPECT_EQ(native->toolbar_style, kUnifiedToolbarStyle);
  EXPECT_EQ(native->style.material, WindowMaterial::kSidebar);
  EXPECT_FALSE(native->style.minimizable);
  EXPECT_TRUE(native->style.transparent_title_bar);

  // With the window hidden, the next opens show and focus it again instead of building a second
  // one.
  ASSERT_TRUE(windows_->hide("settings"));
  open_settings_window(app_, "general");
  open_settings_window(app_, std::nullopt);  // keeps its tab: nothing sent
  EXPECT_EQ(s_.recorder->count("windows.create"), 2u);  // the panel and settings, once
  EXPECT_TRUE(windows_->info("settings")->visible);
  EXPECT_TRUE(windows_->info("settings")->focused);
  EXPECT_EQ(hook_details("emit_to"), std::vector<std::string>{R"(settings tavo://settings-tab "general")"});
  // Each open makes the program regular again, whether or not it builds a window.
  EXPECT_EQ(hook_details("policy"), (std::vector<std::string>{"regular", "regular", "regular"}));

  on_window_event(app_, "settings", WindowEvent::kDestroyed);
  EXPECT_EQ(hook_details("policy").back(), "accessory");
  // Losing focus is not answered for settings, so no fourth policy change follows.
  on_window_event(app_, "settings", WindowEvent::kBlurred);
  EXPECT_EQ(hook_details("policy").size(), 4u);
  EXPECT_TRUE(s_.recorder->violations().empty());
}

TEST_F(WindowsTest, SettingsBuiltWithATabAndTheThemeAndFromAWorker) {
  state_->config.lock()->theme = Theme::Dark;
  // From a worker the call is only posted, so the window appears only after run_pending.
  std::thread([this] { open_settings_window(app_, "privacy"); }).join();
  EXPECT_FALSE(windows_->exists("settings"));
  s_.main_loop->run_pending();
  ASSERT_TRUE(windows_->exists("settings"));
  EXPECT_EQ(windows_->info("settings")->page, "settings.html#privacy");
  EXPECT_EQ(windows_->info("settings")->theme, "dark");
  EXPECT_TRUE(s_.recorder->violations().empty());
}

TEST_F(WindowsTest, ASettingsWindowThatCannotBeBuiltIsLogged) {
  // The first create fails. The log line gets the program's prefix, and the policy was still made
  // regular once.
  s_.recorder->fail("windows.create", 1);
  ::testing::internal::CaptureStderr();
  open_settings_window(app_, std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tavo: could not open settings: stand-in failure: windows.create\n");
  EXPECT_FALSE(windows_->exists("settings"));
  EXPECT_EQ(hook_details("policy"), std::vector<std::string>{"regular"});
}

TEST_F(WindowsTest, TheViewerShowsThePictureOnThePanelsDisplayAndLeavesThePanelFocused) {
  // An HD display at the origin and a scale-2 5K display starting 3840 pixels to the right.
  s_.screens->set_displays({Display{"HD", 0, 0, 1920, 1080, 1, 0, 25, 1920, 1055},
                            Display{"5K", 3840, 0, 5120, 2880, 2, 3840, 0, 5120, 2880}},
                           0);
  s_.screens->set_pointer({100, 100});  // on the HD display
  show_popup(app_);
  // The panel now lies mostly on the 5K display. The viewer follows the panel, not the pointer,
  // which stays on the HD display.
  ASSERT_TRUE(windows_->set_frame("popup", 2200, 100, 860, 560));  // the user moved it to the 5K
  s_.screens->set_pointer({100, 100});
  add_picture_clip(9, 4000, 3000);

  ASSERT_TRUE(show(9).has_value());
  const WindowInfo viewer = *windows_->info("viewer");
  EXPECT_TRUE(viewer.visible);
  EXPECT_FALSE(viewer.focused);
  EXPECT_EQ(viewer.width, 1691);
  EXPECT_EQ(viewer.height, 1312);
  // The offset 1920 is the 5K display's work origin of 3840 pixels divided by its scale of 2.
  EXPECT_EQ(viewer.x, std::round((2560 - 1691) / 2.0 + 1920));
  EXPECT_EQ(viewer.y, 64);
  EXPECT_TRUE(windows_->info("popup")->visible);
  // The viewer is built unfocused and cannot become key, so the panel keeps focus.
  EXPECT_TRUE(windows_->info("popup")->focused);
  const ViewerPicture expected{9, 4000, 3000, 4321, short_id(Hash32{0xab, 0xcd})};
  EXPECT_EQ(state_->viewer_slot.copy(), expected);
  EXPECT_EQ(hook_details("emit_to"),
            std::vector<std::string>{"viewer tavo://viewer " + answer_viewer_picture(expected).dump()});
  EXPECT_EQ(answer_viewer_picture(expected).dump(),
            R"({"id":9,"width":4000,"height":3000,"bytes":4321,"key":")" + expected.key + R"("})");
  const auto native = native_->record("viewer");
  EXPECT_EQ(native->style.material, WindowMaterial::kGlass);
  EXPECT_EQ(native->style.corner_radius, 16);
  EXPECT_FALSE(native->style.can_become_key);
  // join_all_spaces ran from the main loop during show's run_pending.
  EXPECT_EQ(native->collection_behavior & kAllSpacesBehavior, kAllSpacesBehavior);

  // Hiding the panel closes the viewer; the next picture reuses the window.
  hide_popup(app_);
  EXPECT_FALSE(windows_->info("viewer")->visible);
  EXPECT_EQ(state_->viewer_slot.copy(), std::nullopt);
  show_popup(app_);
  ASSERT_TRUE(show(9).has_value());
  // The panel and the viewer, each built once; the second show reuses the hidden viewer.
  EXPECT_EQ(s_.recorder->count("windows.create"), 2u);
  EXPECT_TRUE(s_.recorder->violations().empty());
}

TEST_F(WindowsTest, TheViewerRefusesMissingExpiredAndPicturelessClipsAndAPanelOffEveryScreen) {
  // Expiring at exactly kNow already counts as expired.
  add_picture_clip(3, 10, 10, kNow);  // expired at this very moment
  Clip text;
  text.id = 4;
  text.text = "words";
  state_->history_engine.lock()->clips.push_back(text);
  // A missing id, an expired picture and a text clip all give the same NotFound text.
  EXPECT_EQ(show(2), std::unexpected(std::string("clip 2 not found")));
  EXPECT_EQ(show(3), std::unexpected(std::string("clip 3 not found")));
  EXPECT_EQ(show(4), std::unexpected(std::string("clip 4 not found")));

  add_picture_clip(5, 10, 10);
  // The panel is moved far off every display. After that the panel is closed, and both cases
  // answer "no screen" before any viewer is built.
  ASSERT_TRUE(windows_->set_frame("popup", 50000, 50000, 860, 560));
  EXPECT_EQ(show(5), std::unexpected(std::string(kNoScreenError)));
  ASSERT_TRUE(windows_->close("popup"));
  EXPECT_EQ(show(5), std::unexpected(std::string(kNoScreenError)));
  EXPECT_FALSE(windows_->exists("viewer"));
}

TEST_F(WindowsTest, AViewerThatCannotBeBuiltAnswersTheShellsTextAndKeepsThePicture) {
  add_picture_clip(5, 10, 10);
  // Below kGlassAppKitVersion, so the viewer built on the retry gets the popover material.
  native_->set_appkit_version(2600);
  s_.recorder->fail("windows.create", 1);
  // The build error's text is returned, while the picture stays in the slot. The next show builds
  // the window and succeeds.
  EXPECT_EQ(show(5), std::unexpected(std::string("stand-in failure: windows.create")));
  EXPECT_EQ(state_->viewer_slot.copy()->id, 5);
  ASSERT_TRUE(show(5).has_value());
  EXPECT_EQ(native_->record("viewer")->style.material, WindowMaterial::kPopover);
}

TEST_F(WindowsTest, AViewerAskedForFromAWorkerAnswersFromTheMainLoop) {
  add_picture_clip(5, 10, 10);
  std::optional<std::expected<void, std::string>> answer;
  // The lookup runs on the worker, but the answer arrives only once the main loop runs the posted
  // part.
  std::thread([&] { show_viewer(app_, 5, [&](auto a) { answer = std::move(a); }); }).join();
  EXPECT_FALSE(answer.has_value());
  s_.main_loop->run_pending();
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->has_value());
  EXPECT_TRUE(s_.recorder->violations().empty());
}

TEST_F(WindowsTest, TheThemeGoesToEveryWindow) {
  // Called on the main thread, the settings window is built at once without run_pending.
  open_settings_window(app_, std::nullopt);
  apply_theme(app_, Theme::Light);
  EXPECT_EQ(windows_->info("popup")->theme, "light");
  EXPECT_EQ(windows_->info("settings")->theme, "light");
  // System clears the theme on every window so each follows the system.
  apply_theme(app_, Theme::System);
  EXPECT_EQ(windows_->info("popup")->theme, std::nullopt);
  EXPECT_EQ(windows_->info("settings")->theme, std::nullopt);
}

}  // namespace
}  // namespace tavo
