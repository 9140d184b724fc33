/*
 * Tests offer_move against a fake mounted disk image inside the fixture's temporary home. SetUp
 * builds a minimal bundle on the mounted image and leaves a disk-image move offer in the start
 * state. The tests then send the eight texts and inspect the recorded alerts, the copied bundle,
 * the tool calls and the main loop's exit status.
 */
#include "desktop/commands/move_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "desktop/commands/command_fixture_for_tests.h"
#include "desktop/state/temp_dir_for_tests.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using test_support::CommandFixture;
using test_support::write_file;
using Json = nlohmann::ordered_json;

class OfferMoveTest : public CommandFixture {
 protected:
  void SetUp() override {
    // The destination would be the real "/Applications" where it can be
    // written; this test only moves into the temporary home folder.
    if (::access("/Applications", W_OK) == 0) GTEST_SKIP() << "/Applications is writable here";
    image_ = home_ / "Volumes/Tavo";
    fs::create_directories(image_ / "Tavo.app/Contents/MacOS");
    write_file(image_ / "Tavo.app/Contents/MacOS/tavo", "program");
    write_file(image_ / "Tavo.app/Contents/Info.plist",
               "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
               "<string>ch.delmora.tavo</string></dict></plist>");
    s_.volumes->add_mount(image_, true, true);
    // The offer names the bundle on the image and the image root, which is what is detached after
    // the move.
    state_->start_state.lock()->move_offer = MoveOffer{MoveOffer::DiskImage{image_ / "Tavo.app", image_}};
  }

  static Json texts() {
    return Json{{"title", "Move?"},       {"disk_image", "From the disk image"}, {"elsewhere", "From Downloads"},
                {"move_button", "Move"},  {"keep_button", "Keep"},               {"failed_title", "Failed"},
                {"failed", "Not moved."}, {"ok_button", "OK"}};
  }

  fs::path image_;
};

TEST_F(OfferMoveTest, FromAReadOnlyDiskImageTheOfferIsShownOnceAndTheProgramMoves) {
  // The alert, the copy and the tool calls are checked right after this call, so the posted work
  // has already run by the time it returns.
  EXPECT_EQ(ok("offer_move", {{"texts", texts()}}), nullptr);

  ASSERT_EQ(s_.alerts->shown().size(), 1u);
  EXPECT_EQ(s_.alerts->shown()[0], (ShownAlert{"Move?", "From the disk image", {"Move", "Keep"}}));
  const fs::path destination = home_ / "Applications/Tavo.app";
  EXPECT_TRUE(fs::exists(destination / "Contents/MacOS/tavo"));
  // The copy leaves the source bundle on the image in place.
  EXPECT_TRUE(fs::exists(image_ / "Tavo.app"));
  const auto open = s_.recorder->calls("tools.open");
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].detail, destination.string());
  // After the move the image is detached quietly, the new copy is opened, and the main loop exits
  // with status 0.
  EXPECT_EQ(s_.recorder->calls("tools.hdiutil").at(0).detail, "detach -quiet " + image_.string());
  EXPECT_EQ(s_.main_loop->exit_status(), 0);
  EXPECT_TRUE(s_.recorder->violations().empty());

  // Taken once: a reloaded panel page finds no offer.
  EXPECT_EQ(ok("offer_move", {{"texts", texts()}}), nullptr);
  EXPECT_EQ(s_.alerts->shown().size(), 1u);
}

TEST_F(OfferMoveTest, TextsWithAKeyMissingAreRefusedAndTheOfferStaysPending) {
  Json seven = texts();
  seven.erase("ok_button");
  // Omitting one key fails the arguments before the offer is taken, so no alert shows and the
  // offer remains.
  EXPECT_EQ(fail("offer_move", {{"texts", seven}}),
            "invalid args `texts` for command `offer_move`: missing field `ok_button`");
  EXPECT_TRUE(s_.alerts->shown().empty());
  EXPECT_TRUE(state_->start_state.lock()->move_offer.has_value());

  // The eight texts as an array in their order are accepted too.
  Json list = Json::array();
  const Json all = texts();
  // items() walks the ordered object in insertion order, giving the eight values in the order the
  // texts reader takes them.
  for (const auto& [key, value] : all.items()) list.push_back(value);
  // The user declines: no Applications folder is created and the loop is not asked to exit.
  s_.alerts->answer_next(false);
  EXPECT_EQ(ok("offer_move", {{"texts", list}}), nullptr);
  ASSERT_EQ(s_.alerts->shown().size(), 1u);
  EXPECT_FALSE(fs::exists(home_ / "Applications"));
  EXPECT_FALSE(s_.main_loop->exit_status());
}

TEST_F(OfferMoveTest, WithoutAnOfferNothingIsShown) {
  // Without an offer the command still answers null and shows nothing.
  state_->start_state.lock()->move_offer.reset();
  EXPECT_EQ(ok("offer_move", {{"texts", texts()}}), nullptr);
  EXPECT_TRUE(s_.alerts->shown().empty());
}

}  // namespace
}  // namespace tavo
