/*
 * Checks the pure geometry and style functions on fixed display lists, then drives show_popup,
 * hide_popup and request_quit through UiFixture, whose platform services record calls, can be told
 * to fail, and hold set pointer, display and frontmost-application values. Each PanelTest starts
 * with the panel window present, the two displays with the first as primary, and Notes (pid 4242)
 * in front. Because show_popup toggles, consecutive calls in a test alternate between showing and
 * hiding.
 */
#include "desktop/ui/panel.h"

#include <unistd.h>

#include <limits>

#include "desktop/ui/ui_fixture_for_tests.h"
#include "desktop/ui/windows.h"

namespace tavo {
namespace {

using test_support::UiFixture;

constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();

// A Retina laptop (1512 x 982 points at scale 2) with a 1920 x 1080 monitor
// at scale 1 to its right, as the system reports them in pixels.
const std::vector<Display> kTwoScreens = {
    Display{"Built-in", 0, 0, 3024, 1964, 2, 0, 74, 3024, 1890},
    Display{"Monitor", 1512, 0, 1920, 1080, 1, 1512, 25, 1920, 1055},
};

TEST(ScreenRects, EachDisplayInItsOwnPoints) {
  // Laptop pixels halve at scale 2, so 3024 x 1964 becomes 1512 x 982; the monitor at scale 1 is
  // unchanged.
  EXPECT_EQ(screen_rects(kTwoScreens), (std::vector<ScreenRect>{{0, 0, 1512, 982}, {1512, 0, 1920, 1080}}));
  const std::vector<Display> odd = {
      Display{"zero scale", 7, 9, 100, 50, 0},
      Display{"nan scale", 7, 9, 100, 50, std::numeric_limits<double>::quiet_NaN()},
      Display{"halves", 5, -5, 3, -7, 2},  // 2.5 -> 3, -2.5 -> -3, 1.5 -> 2, |-3.5 -> -4|
      Display{"huge", 1e12, -1e12, 1e12, std::numeric_limits<double>::quiet_NaN(), 1},
  };
  // Zero and NaN scales fall back to 1.0; 1e12 saturates to the maximum, -1e12 to the minimum, and
  // a NaN height gives 0.
  EXPECT_EQ(screen_rects(odd), (std::vector<ScreenRect>{{7, 9, 100, 50},
                                                       {7, 9, 100, 50},
                                                       {3, -3, 2, 4},
                                                       {kMax32, std::numeric_limits<std::int32_t>::min(), kMax32, 0}}));
}

TEST(PanelPosition, CentredOnTheDisplayUnderThePointerAQuarterDown) {
  // Later cases: (100, 100) is (50, 50) on the laptop, giving (326, 105) because 422 / 4
  // truncates; a 1200-high panel gives (1080 - 1200) / 4 = -30; (1000, 2000) is (500, 1000), below
  // the laptop's 982 and left of the monitor's 1512; (3024, 0) is (1512, 0), the monitor's left
  // edge.
  const auto rects = screen_rects(kTwoScreens);
  // Pointer on the monitor at (2000, 500) points; desktop pixels are points
  // times the primary display's scale. The panel is 860 x 560 points, at
  // scale 2 while it sits on the laptop.
  const auto at = panel_position(rects, 2, {4000, 1000}, 1720, 1120, 2);
  // The pointer (4000, 1000) / 2 is (2000, 500), on the monitor; 1720 x 1120 / 2 is 860 x 560, so
  // x = 1512 + 530 = 2042 and y = 520 / 4 = 130.
  EXPECT_EQ(at, (PanelPoint{1512 + (1920 - 860) / 2, (1080 - 560) / 4}));
  // On the laptop.
  EXPECT_EQ(panel_position(rects, 2, {100, 100}, 860, 560, 1), (PanelPoint{(1512 - 860) / 2, (982 - 560) / 4}));
  // Taller than the display: its top lies a quarter of the overflow above.
  EXPECT_EQ(panel_position(rects, 2, {4000, 1000}, 860, 1200, 1), (PanelPoint{2042, -30}));
  // Below the shorter laptop, beside the monitor: on no display.
  EXPECT_EQ(panel_position(rects, 2, {1000, 2000}, 860, 560, 1), std::nullopt);
  // A right or bottom edge belongs to the next display, not this one.
  EXPECT_EQ(panel_position(rects, 2, {3024, 0}, 860, 560, 1)->x, 2042);
}

TEST(PanelEffects, GlassWhereTheSystemHasItElseThePopoverMaterial) {
  const WindowEffects effects{{WindowEffect::kGlassRegular, WindowEffect::kPopover, WindowEffect::kAcrylic},
                              EffectState::kActive, 24, std::nullopt, false};
  // Glass is chosen although popover is listed too.
  const auto glass = panel_effect_style(effects, kGlassAppKitVersion);
  EXPECT_EQ(glass.material, WindowMaterial::kGlass);
  EXPECT_EQ(glass.corner_radius, 24);
  EXPECT_TRUE(glass.stays_active);
  EXPECT_TRUE(glass.can_become_key);
  // One below the glass version falls back to the popover.
  const auto older = panel_effect_style(effects, kGlassAppKitVersion - 1);
  EXPECT_EQ(older.material, WindowMaterial::kPopover);
  EXPECT_EQ(older.corner_radius, 24);
  EXPECT_TRUE(older.stays_active);
  // Without a glass effect in the list the popover serves on every system;
  // another platform's material alone gives none.
  EXPECT_EQ(panel_effect_style({{WindowEffect::kPopover}, EffectState::kFollowsWindow, 0, std::nullopt, false},
                               kGlassAppKitVersion)
                .material,
            WindowMaterial::kPopover);
  // Acrylic alone gives no material, and a state that follows the window does not stay active.
  const auto acrylic = panel_effect_style({{WindowEffect::kAcrylic}, EffectState::kFollowsWindow, 0, std::nullopt, false},
                                          kGlassAppKitVersion);
  EXPECT_EQ(acrylic.material, WindowMaterial::kNone);
  EXPECT_FALSE(acrylic.stays_active);
}

class PanelTest : public UiFixture {
 protected:
  void SetUp() override {
    make_panel_window();
    // The second argument is the primary display's index; nullopt means there is no primary.
    s_.screens->set_displays(kTwoScreens, 0);
    s_.workspace->set_frontmost(RunningApp{"Notes", "com.apple.Notes", 4242});
  }
  // Dereferences without checking, so it needs the panel window to exist.
  WindowInfo panel() { return *windows_->info("popup"); }
};

TEST_F(PanelTest, ShowingRecordsTheTargetPlacesFinishesAndAnnounces) {
  s_.screens->set_pointer({4000, 1000});
  show_popup(app_);
  const WindowInfo p = panel();
  EXPECT_TRUE(p.visible);
  EXPECT_TRUE(p.focused);
  EXPECT_EQ(p.x, 2042);
  EXPECT_EQ(p.y, 130);
  EXPECT_EQ(p.width, 860);
  EXPECT_EQ(state_->paste_target.copy(), (PasteTarget{"com.apple.Notes", "Notes", 4242}));
  EXPECT_EQ(hook_details("emit"), std::vector<std::string>{"tavo://shown null"});
  EXPECT_EQ(hook_details("update_check"), std::vector<std::string>{"3600"});
  EXPECT_TRUE(s_.recorder->violations().empty());
}

TEST_F(PanelTest, EveryShowingLeavesANonActivatingPanelOnEverySpace) {
  show_popup(app_);
  // Hides; the next call shows again after the class has been swapped back to a plain window.
  show_popup(app_);  // hides
  native_->replace_class("popup", "NSWindow");
  show_popup(app_);
  const auto r = native_->record("popup");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->class_name, kPanelClassName);
  EXPECT_NE(r->style_mask & kNonactivatingPanelMask, 0u);
  EXPECT_EQ(r->collection_behavior & kAllSpacesBehavior, kAllSpacesBehavior);
  EXPECT_FALSE(r->hides_on_deactivate);
  EXPECT_EQ(r->corner_radius, 24);
  // Two showings and two become_panel calls, the second forced by the class swap.
  EXPECT_EQ(r->showings, 2);
  EXPECT_EQ(s_.recorder->count("native.become_panel"), 2u);
}

TEST_F(PanelTest, TheSecondPressHidesAndKeepsTheFirstTarget) {
  show_popup(app_);
  s_.workspace->set_frontmost(RunningApp{"Mail", "com.apple.mail", 77});
  // This press hides, so Mail is never recorded and nothing new is emitted.
  show_popup(app_);
  EXPECT_FALSE(panel().visible);
  EXPECT_EQ(state_->paste_target.copy()->pid, 4242);
  EXPECT_EQ(hook_details("emit").size(), 1u);  // hiding emits nothing
}

TEST_F(PanelTest, OpeningOverTheProgramItselfOrNothingLeavesNoTarget) {
  show_popup(app_);
  show_popup(app_);
  s_.workspace->set_frontmost(RunningApp{"Tavo", "ch.delmora.tavo", ::getpid()});
  // The program's own pid in front clears the earlier Notes target.
  show_popup(app_);
  EXPECT_EQ(state_->paste_target.copy(), std::nullopt);
  show_popup(app_);
  s_.workspace->set_frontmost(std::nullopt);
  // A seeded target is cleared too when nothing is in front.
  state_->paste_target.replace(PasteTarget{std::nullopt, std::nullopt, 5});
  show_popup(app_);
  EXPECT_EQ(state_->paste_target.copy(), std::nullopt);
}

TEST_F(PanelTest, WithoutPlacementDataOrOffEveryDisplayThePanelStaysWhereItWas) {
  const WindowInfo before = panel();
  s_.screens->set_pointer({1000, 2000});  // below the laptop, beside the monitor
  // (500, 1000) in points lies on no display, so the window stays put but still shows.
  show_popup(app_);
  EXPECT_EQ(panel().x, before.x);
  EXPECT_EQ(panel().y, before.y);
  show_popup(app_);

  s_.screens->set_pointer({4000, 1000});
  s_.recorder->fail("screens.pointer_position", 1);
  show_popup(app_);
  EXPECT_EQ(panel().x, before.x);
  EXPECT_TRUE(panel().visible);
  show_popup(app_);

  s_.screens->set_displays(kTwoScreens, std::nullopt);  // no primary display
  show_popup(app_);
  EXPECT_EQ(panel().x, before.x);
  EXPECT_EQ(hook_details("emit").size(), 3u);
}

TEST_F(PanelTest, WithoutItsNativeWindowThePanelStillShowsAndAnnounces) {
  app_.platform.native_windows = nullptr;
  show_popup(app_);
  EXPECT_TRUE(panel().visible);
  EXPECT_EQ(hook_details("emit"), std::vector<std::string>{"tavo://shown null"});
  s_.recorder->fail("native.class_name");
  app_.platform.native_windows = native_;
  // Hides the panel; the next call shows it with class_name failing, so make_panel returns before
  // become_panel.
  show_popup(app_);
  show_popup(app_);
  EXPECT_EQ(s_.recorder->count("native.become_panel"), 0u);
}

TEST_F(PanelTest, NoPanelWindowMeansNothingHappens) {
  ASSERT_TRUE(windows_->close("popup"));
  // show_popup stops when the window info is missing; hide_popup skips the hide but still closes
  // the viewer, and no hook is called.
  show_popup(app_);
  hide_popup(app_);
  EXPECT_TRUE(hook_calls().empty());
  EXPECT_EQ(state_->paste_target.copy(), std::nullopt);
}

TEST_F(PanelTest, FocusLossHidesThePanelAndClosesTheViewer) {
  show_popup(app_);
  ASSERT_TRUE(windows_->create(WindowSpec{.label = "viewer", .page = "viewer.html", .focused = false}));
  state_->viewer_slot.replace(ViewerPicture{1, 2, 3, 4, "0123456789abcdef"});
  windows_->set_event_hook([this](std::string_view label, WindowEvent event) { on_window_event(app_, label, event); });
  // Focus loss reaches on_window_event through the event hook, which hides the panel, hides the
  // viewer and empties its slot.
  windows_->report_focus("popup", false);
  EXPECT_FALSE(panel().visible);
  EXPECT_FALSE(windows_->info("viewer")->visible);
  EXPECT_EQ(state_->viewer_slot.copy(), std::nullopt);
}

TEST_F(PanelTest, HidingFromAnotherThreadIsDoneByTheMainLoop) {
  show_popup(app_);
  std::thread([this] { hide_popup(app_); }).join();
  // Still visible: the other thread only posted the task.
  EXPECT_TRUE(panel().visible);
  s_.main_loop->run_pending();
  EXPECT_FALSE(panel().visible);
  EXPECT_TRUE(s_.recorder->violations().empty());
}

TEST_F(PanelTest, QuitAsksTheLoopToEndWithStatusZero) {
  request_quit(app_);
  EXPECT_EQ(s_.main_loop->exit_status(), 0);
}

TEST_F(PanelTest, QuitEndsTheProcessWhenTheLoopCannotTakeTheRequest) {
  s_.recorder->fail("main_loop.request_exit");
  // EXPECT_EXIT runs the call in a child process, because std::_Exit would end the test runner
  // too.
  EXPECT_EXIT(request_quit(app_), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tavo
