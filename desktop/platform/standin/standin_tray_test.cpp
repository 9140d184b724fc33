/*
 * Tests the tray's behaviour as seen through its public calls. Choosing a menu item runs the
 * handler later on the main loop, and only items shown in the menu can be chosen. An icon needs a
 * picture that decodes, and each change is announced with a description of the whole tray. Each
 * test builds its tray from one shared recorder and a queue loop that runs posted work only when
 * `run_pending` is called.
 */
#include "desktop/platform/standin/standin_tray.h"

#include <gtest/gtest.h>

#include "desktop/platform/standin/png_codec.h"
#include "desktop/platform/standin/queue_main_loop.h"

namespace tavo {
namespace {

// A 1 x 1 RGBA image with one opaque black pixel, as the smallest picture the tray accepts;
// `value()` assumes the encoder succeeds.
Bytes tiny_png() {
  RgbaImage image;
  image.width = 1;
  image.height = 1;
  image.pixels = {0, 0, 0, 255};
  return encode_png(image).value();
}

class TrayStandin : public ::testing::Test {
 protected:
  // Creates an item that is not yet in any menu, with fixed text "text"; the test fails at once if
  // creation is refused.
  std::shared_ptr<MenuItem> make(std::string id, MenuItemKind kind) {
    return tray_->create_item(MenuItemSpec{std::move(id), "text", kind}).value();
  }

  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  // The loop and the tray share one recorder, so main-thread checks and recorded calls land in the
  // same place.
  std::shared_ptr<QueueMainLoop> loop_ = std::make_shared<QueueMainLoop>(recorder_);
  std::shared_ptr<StandinTray> tray_ = std::make_shared<StandinTray>(recorder_, loop_);
};

TEST_F(TrayStandin, ChoosingACheckItemFlipsItBeforeTheHandlerRunsOnTheMainLoop) {
  auto check = make("pause", MenuItemKind::kCheck);
  auto plain = make("open", MenuItemKind::kPlain);
  auto separator = make("", MenuItemKind::kSeparator);
  auto outside = make("update", MenuItemKind::kPlain);
  auto menu = tray_->create_menu({check, separator, plain}).value();
  std::vector<std::string> chosen;
  ASSERT_TRUE(tray_->create_icon(TrayIconSpec{.id = "main",
                                              .picture_png = tiny_png(),
                                              .menu = menu,
                                              .on_menu_event = [&](std::string_view id) {
                                                chosen.push_back(std::string(id) + " " +
                                                                 (check->checked().value() ? "on" : "off"));
                                              }}));
  // `choose` returns at once and queues the handler, so the handler has not run yet when the next
  // lines check `chosen`.
  EXPECT_TRUE(tray_->choose("pause"));
  EXPECT_TRUE(tray_->choose("open"));
  // "update" was created as an item but never put in the menu, so it cannot be chosen.
  EXPECT_FALSE(tray_->choose("update"));  // not in the menu
  EXPECT_FALSE(tray_->choose(""));        // a separator
  EXPECT_TRUE(chosen.empty());
  loop_->run_pending();
  // Both entries read "on": the check mark flipped inside `choose`, before either queued handler
  // ran.
  EXPECT_EQ(chosen, (std::vector<std::string>{"pause on", "open on"}));
  EXPECT_FALSE(plain->checked().has_value());  // only check items have a mark
}

TEST_F(TrayStandin, PicturesMustDecodeAndANewPictureDropsTheTemplateFlag) {
  auto menu = tray_->create_menu({}).value();
  EXPECT_FALSE(tray_->create_icon(TrayIconSpec{.id = "main", .picture_png = {1, 2, 3}, .menu = menu}));
  ASSERT_TRUE(tray_->create_icon(
      TrayIconSpec{.id = "main", .picture_png = tiny_png(), .template_image = true, .menu = menu}));
  // A second icon with the same id is refused even though its picture decodes.
  EXPECT_FALSE(tray_->create_icon(TrayIconSpec{.id = "main", .picture_png = tiny_png(), .menu = menu}));
  const Bytes bad = {1, 2, 3};
  EXPECT_FALSE(tray_->set_icon_picture("main", bad));
  // A refused picture leaves the earlier template flag as it was.
  EXPECT_TRUE(tray_->icon()->template_image);
  EXPECT_TRUE(tray_->set_icon_picture("main", tiny_png()));
  EXPECT_FALSE(tray_->icon()->template_image);
  // An unknown icon id is refused rather than ignored.
  EXPECT_FALSE(tray_->set_icon_visible("other", false));
}

TEST_F(TrayStandin, EveryChangeIsAnnouncedWithTheWholeTray) {
  auto item = make("open", MenuItemKind::kPlain);
  auto menu = tray_->create_menu({item}).value();
  std::vector<nlohmann::ordered_json> seen;
  tray_->set_announcer([&](const nlohmann::ordered_json& m) { seen.push_back(m); });
  ASSERT_TRUE(tray_->create_icon(TrayIconSpec{.id = "main", .picture_png = tiny_png(), .tooltip = "Tavo", .menu = menu}));
  // The new text contains non-ASCII UTF-8, which must reach the announcement unchanged.
  ASSERT_TRUE(item->set_text("Verlauf öffnen"));
  ASSERT_FALSE(seen.empty());
  const auto& last = seen.back();
  EXPECT_EQ(last["type"], "tray");
  EXPECT_EQ(last["icon"]["tooltip"], "Tavo");
  // The last message carries both the icon's tooltip and the renamed item, so every message
  // describes the whole tray and not just the change.
  EXPECT_EQ(last["items"][0]["text"], "Verlauf öffnen");
  // The earliest message is expected to show no icon yet.
  EXPECT_TRUE(seen.front()["icon"].is_null());
}

}  // namespace
}  // namespace tavo
