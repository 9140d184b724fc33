/*
 * Tests set_tray_labels against the fixture's menu, and tests how update_item_text fills the
 * version slot. texts() reads the menu's items back without separators, so the assertions compare
 * only the visible labels, in order.
 */
#include "desktop/commands/tray_label_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/commands/command_fixture_for_tests.h"
#include "desktop/ui/tray_menu.h"
#include "desktop/updates/tray_update.h"

namespace tavo {
namespace {

using test_support::CommandFixture;
using Json = nlohmann::ordered_json;

// German texts keyed by item, including the update template with its version slot.
const Json kGerman = {{"open", "Verlauf öffnen"},    {"pause", "Pausieren"},
                      {"skip_next", "Nächste Kopie ignorieren"}, {"clear_recent", "Letzte 5 Minuten löschen"},
                      {"settings", "Einstellungen …"}, {"quit", "Tavo beenden"},
                      {"update", "Update {version} installieren …"}};

class TrayLabelCommandsTest : public CommandFixture {
 protected:
  // The texts of the menu's items in order, separators left out.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& i : s_.tray->menu_items()) {
      if (i["kind"] != "separator") out.push_back(i["text"].get<std::string>());
    }
    return out;
  }
};

TEST(UpdateItemText, EveryVersionSlotIsFilled) {
  EXPECT_EQ(update_item_text("Install update {version} …", "1.4.0"), "Install update 1.4.0 …");
  EXPECT_EQ(update_item_text("{version}/{version}", "2"), "2/2");
  EXPECT_EQ(update_item_text("Install the update", "2"), "Install the update");
  // Only the exact "{version}" marker is replaced; a misspelled marker stays literal.
  EXPECT_EQ(update_item_text("{versio}", "2"), "{versio}");
}

TEST_F(TrayLabelCommandsTest, TheMenuTakesTheTextsAndAPendingUpdateShowsAtOnce) {
  ASSERT_TRUE(install_tray_menu(app_));
  EXPECT_EQ(ok("set_tray_labels", {{"labels", kGerman}}), Json(nullptr));
  EXPECT_EQ(texts(), (std::vector<std::string>{"Verlauf öffnen", "Pausieren", "Nächste Kopie ignorieren",
                                               "Letzte 5 Minuten löschen", "Einstellungen …", "Tavo beenden"}));
  // While no update is pending, the update template is stored as given, with its slot unfilled.
  EXPECT_EQ(state_->tray_menu.lock()->value().update_label, "Update {version} installieren …");

  state_->pending_update.replace(PendingUpdate{"1.4.0", std::nullopt, "https://example.invalid/t.dmg", "sig"});
  // Labels may also come as a seven-element array in item order, with the update template last.
  const Json english = Json::array({"Open", "Pause", "Skip", "Clear", "Settings", "Quit", "Install update {version} …"});
  EXPECT_EQ(ok("set_tray_labels", {{"labels", english}}), Json(nullptr));
  // With an update pending, the update item appears as a seventh entry, for example the template
  // filled with 1.4.0.
  EXPECT_EQ(texts().back(), "Install update 1.4.0 …");
  EXPECT_EQ(texts().size(), 7u);
  // Shown once; later texts replace it in place.
  EXPECT_EQ(ok("set_tray_labels", {{"labels", kGerman}}), Json(nullptr));
  EXPECT_EQ(texts().back(), "Update 1.4.0 installieren …");
  EXPECT_EQ(texts().size(), 7u);
}

TEST_F(TrayLabelCommandsTest, WithoutAMenuTheTextsAreDropped) {
  // A pending update does not create a menu; the command still answers null.
  state_->pending_update.replace(PendingUpdate{"1.4.0", std::nullopt, "u", "s"});
  EXPECT_EQ(ok("set_tray_labels", {{"labels", kGerman}}), Json(nullptr));
  EXPECT_FALSE(state_->tray_menu.lock()->has_value());
}

TEST_F(TrayLabelCommandsTest, LabelsOfTheWrongShapeAreArgumentErrors) {
  ASSERT_TRUE(install_tray_menu(app_));
  Json missing = kGerman;
  missing.erase("quit");
  // A missing key, a six-element array, null and a plain string are each rejected with the
  // argument-error prefix.
  const Json shapes[] = {missing, Json::array({"a", "b", "c", "d", "e", "f"}), Json(nullptr), Json("text")};
  for (const Json& labels : shapes) {
    EXPECT_TRUE(fail("set_tray_labels", {{"labels", labels}})
                    .starts_with("invalid args `labels` for command `set_tray_labels`: "))
        << labels.dump();
  }
  // The failed calls left the installed menu's default first text untouched.
  EXPECT_EQ(texts().front(), "Open history");
}

}  // namespace
}  // namespace tavo
