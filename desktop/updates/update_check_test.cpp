/*
 * Tests the update checks through the updates fixture, with a loopback server answering the
 * manifest requests. Covered: a find is stored before it is announced, an empty result clears it,
 * failed checks leave the state untouched, release notes are trimmed and cut, the gate obeys its
 * conditions and the thread keeps its timing. Further tests cover the program's default time-outs,
 * the choice of download address and repeated placeholders in the item text.
 */
#include "desktop/updates/update_check.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "desktop/ui/tray_menu.h"
#include "desktop/updates/notice.h"
#include "desktop/updates/testing/updates_fixture.h"
#include "desktop/updates/tray_update.h"

namespace tavo {
namespace {

using test_support::LoopbackReply;
using test_support::LoopbackRequest;
using test_support::LoopbackServer;
using test_support::read_file;

class UpdateCheck : public test_support::UpdatesFixture {
 protected:
  std::filesystem::path found_file() const { return data_dir() / kFoundUpdateFileName; }
  // Gives the item's text only once the item sits in the menu; "?" when the text cannot be read,
  // and nothing when there is no menu or the item was never appended.
  std::optional<std::string> menu_update_text() {
    auto menu = state_->tray_menu.lock();
    if (!*menu || !(*menu)->menu->position("update")) return std::nullopt;
    return (*menu)->update->text().value_or("?");
  }
};

TEST_F(UpdateCheck, AFoundUpdateIsStoredBeforeItIsAnnounced) {
  ASSERT_TRUE(install_tray_menu(app_));
  offer_good("1.4.0");
  UpdatesApp app = updates();
  bool stored_when_announced = false;
  // At the moment the update event goes out, the hook records whether the pending update, the
  // found version and the file already exist.
  app.emit = [&](std::string_view event, const nlohmann::ordered_json& payload) {
    if (event == kUpdateEvent) {
      stored_when_announced = state_->pending_update.copy().has_value() && state_->found_version.copy() == "1.4.0" &&
                              std::filesystem::exists(found_file());
    }
    hook("emit", std::string(event) + " " + payload.dump());
  };
  auto found = check_for_update(app);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(**found, (FoundUpdate{"1.4.0", "Fixes."}));
  EXPECT_TRUE(stored_when_announced);
  EXPECT_EQ(read_file(found_file()), "\"1.4.0\"");
  EXPECT_EQ(state_->pending_update.copy()->version, "1.4.0");
  EXPECT_EQ(events(kUpdateEvent), std::vector{nlohmann::ordered_json::parse(R"({"version":"1.4.0","notes":"Fixes."})")});
  EXPECT_EQ(events(kUpdateNoticeEvent).size(), 1u);
  EXPECT_EQ(menu_update_text(), "Install update 1.4.0 …");
  EXPECT_EQ(update_status(*state_).dump(), R"({"update":{"version":"1.4.0","notes":"Fixes."},"installing":false})");
  // The manifest was asked for with the target filled in.
  EXPECT_EQ(server_.requests().at(0).target, "/stable/latest.json?target=darwin-x86_64");
}

TEST_F(UpdateCheck, FindingNothingAfterAFindClearsItButKeepsTheMenuItem) {
  ASSERT_TRUE(install_tray_menu(app_));
  offer_good("1.4.0");
  ASSERT_TRUE(check_for_update(updates()));
  // The same version as the running one is nothing new.
  offer_good("1.3.2");
  auto found = check_for_update(updates());
  ASSERT_TRUE(found);
  EXPECT_FALSE(found->has_value());
  // Finding nothing removes the file and clears both state values. The tray item keeps its old
  // text because only a find touches it. The notice is still evaluated, hence two notice events.
  EXPECT_FALSE(std::filesystem::exists(found_file()));
  EXPECT_FALSE(state_->pending_update.copy());
  EXPECT_FALSE(state_->found_version.copy());
  EXPECT_EQ(menu_update_text(), "Install update 1.4.0 …");
  EXPECT_EQ(events(kUpdateNoticeEvent).size(), 2u);
  // Nothing found with no file there is fine too.
  set_manifest_reply(LoopbackReply{.status = 204, .reason = "No Content"});
  // A 204 answer means no update, and removing a file that is already absent is no error.
  EXPECT_TRUE(check_for_update(updates()));
}

TEST_F(UpdateCheck, AFailedCheckChangesNothing) {
  offer_good("1.4.0");
  ASSERT_TRUE(check_for_update(updates()));
  clear_hooks();
  // Where a redirect to another scheme would lead, were it followed.
  LoopbackServer elsewhere([](const LoopbackRequest&) { return LoopbackReply{}; });
  // Replaces the "http" prefix of a live loopback origin with "ftp"; the connection count checked
  // at the end shows that the redirect was never followed.
  const std::string ftp = "ftp" + elsewhere.origin().substr(4) + "/latest.json";
  // A manifest that announces an update, were it read.
  const std::string manifest =
      R"({"version":"1.5.0","platforms":{"darwin-x86_64":{"url":"http://x/p","signature":"c2ln"}}})";
  const struct {
    LoopbackReply reply;
    std::string error;
  } cases[] = {
      {LoopbackReply{.status = 500, .reason = "Oops", .body = "<html>"},
       "the update manifest could not be fetched: status 500 Internal Server Error"},
      {LoopbackReply{.body = "{\"version\":\"1.5\"}"}, "the update manifest's version is not a semantic version"},
      {LoopbackReply{.body = "{\"version\":\"1.5.0\",\"platforms\":{}}"},
       "the update manifest has no package for darwin-x86_64"},
      {LoopbackReply{.body = std::string((1 << 20) + 1 - manifest.size(), ' ') + manifest},
       "the update manifest could not be fetched: the answer is larger than 1048576 bytes"},
      {LoopbackReply{.status = 302, .reason = "Found", .headers = {{"Location", ftp}}},
       "the update manifest could not be fetched: status 302 Found"},
  };
  for (const auto& c : cases) {
    set_manifest_reply(c.reply);
    auto found = check_for_update(updates());
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), c.error);
  }
  // A stalled answer with a one-second stall limit must fail; only the error's prefix is checked.
  set_manifest_reply(LoopbackReply{.stall = true});
  change_updater([](UpdaterConfig& updater) { updater.manifest_timeouts.stall_secs = 1; });
  auto stalled = check_for_update(updates());
  ASSERT_FALSE(stalled);
  EXPECT_TRUE(stalled.error().starts_with("the update manifest could not be fetched: ")) << stalled.error();

  EXPECT_EQ(elsewhere.connections(), 0u);
  // After every failure the earlier find is still pending and on disk, and nothing has been
  // emitted since clear_hooks.
  EXPECT_EQ(state_->pending_update.copy()->version, "1.4.0");
  EXPECT_EQ(read_file(found_file()), "\"1.4.0\"");
  EXPECT_TRUE(hook_details("emit").empty());
}

TEST_F(UpdateCheck, ReleaseNotesAreTrimmedAndCut) {
  const std::string full(3000, 'n');
  const struct {
    std::optional<std::string> notes;
    std::optional<std::string> shown;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {" \n\t\u00a0 ", std::nullopt},
      {"  " + full + "\n", full},
      {full + "é", full + std::string(text::kEllipsis)},
  };
  // Whitespace alone, including a no-break space, counts as no notes. Exactly 3,000 characters
  // pass unchanged, and a 3,001st cuts the notes back to 3,000 plus the ellipsis.
  for (const auto& c : cases) {
    EXPECT_EQ(found_update_of(PendingUpdate{"1.4.0", c.notes, "", ""}).notes, c.shown);
  }
  EXPECT_EQ(found_update_json(FoundUpdate{"1.4.0", std::nullopt}).dump(), R"({"version":"1.4.0","notes":null})");
}

TEST_F(UpdateCheck, TheGateRespectsTheSettingTheFlagAndTheInterval) {
  UpdatesApp app = updates();
  const std::int64_t now = s_.clock->now_ms();
  // The last check was 3,599 s ago and the interval is 3,600 s: one second short, so nothing runs.
  state_->last_update_check.store(now - 3'599'000);
  maybe_check_for_update(app, 3600);
  EXPECT_EQ(state_->last_update_check.load(), now - 3'599'000);

  // Now the last check is exactly 3,600 s old, yet the setting being off, and then the installing
  // flag, each block the check.
  s_.clock->advance(1000);
  state_->config.lock()->check_updates = false;
  maybe_check_for_update(app, 3600);
  state_->config.lock()->check_updates = true;
  state_->installing.store(true);
  maybe_check_for_update(app, 3600);
  state_->installing.store(false);
  EXPECT_EQ(state_->last_update_check.load(), now - 3'599'000);

  // With both cleared, the gate claims the moment: last_update_check becomes now + 1000.
  maybe_check_for_update(app, 3600);
  EXPECT_EQ(state_->last_update_check.load(), now + 1000);
  // A second show at the same moment starts nothing.
  maybe_check_for_update(app, 3600);
  // The second call found the interval not yet elapsed, so only one manifest request reaches the
  // server.
  ASSERT_TRUE(s_.tasks->wait_idle());
  EXPECT_EQ(server_.request_count("/stable/latest.json"), 1u);

  // A last check in the future blocks even the interval 0.
  state_->last_update_check.store(s_.clock->now_ms() + 5);
  maybe_check_for_update(app, 0);
  EXPECT_EQ(state_->last_update_check.load(), s_.clock->now_ms() + 5);
}

TEST_F(UpdateCheck, TheThreadChecksAfter30SecondsThenDaily) {
  std::stop_source stop;
  std::thread thread([app = updates(), token = stop.get_token()] { run_update_checks(app, token); });
  const std::int64_t start = s_.clock->now_ms();
  // Waits until the thread is asleep, so advancing the clock cannot race its first sleep.
  ASSERT_TRUE(s_.clock->await_waiters(1));
  s_.clock->advance(29'999);
  EXPECT_EQ(state_->last_update_check.load(), 0);
  // The one remaining millisecond reaches 30,000 ms, and interval 0 lets the first check claim
  // that moment.
  advance_to_wake(1);
  EXPECT_EQ(state_->last_update_check.load(), start + 30'000);
  // Hourly wake-ups; the 24th is the first a day after that check.
  for (int hour = 1; hour <= 24; ++hour) {
    // Wake-up n comes 30 s + n h after start. Its distance to the last check is n h, which stays
    // below 86,400 s until n = 24.
    advance_to_wake(3'600'000);
    EXPECT_EQ(state_->last_update_check.load(), hour < 24 ? start + 30'000 : start + 30'000 + 86'400'000) << hour;
  }
  stop.request_stop();
  thread.join();
  // Waits for the spawned checks to finish before the test ends.
  ASSERT_TRUE(s_.tasks->wait_idle());
}

// The tests shorten the time-outs; these are the program's own.
TEST(UpdaterSettings, TheProgramsOwnTimeOutsAndPackageCap) {
  // update_settings_of copies only the endpoints, key and version into the updater, so these
  // values are UpdaterConfig's own defaults.
  const UpdaterConfig updater = update_settings_of(AppContext{}).updater;
  EXPECT_EQ(updater.manifest_timeouts.connect_ms, 10'000);
  EXPECT_EQ(updater.manifest_timeouts.total_ms, 60'000);
  EXPECT_EQ(updater.manifest_timeouts.stall_secs, 30);
  EXPECT_EQ(updater.download_timeouts.connect_ms, 10'000);
  EXPECT_EQ(updater.download_timeouts.total_ms, 0);
  EXPECT_EQ(updater.download_timeouts.stall_secs, 30);
  EXPECT_EQ(updater.max_package_bytes, std::uint64_t{1} << 30);
}

TEST(UpdateDownload, TheBetaEditionGetsTheBetaImage) {
  // Identifiers that only begin like the beta one still get the stable image. The last line checks
  // that a repeated placeholder is replaced each time.
  EXPECT_EQ(download_address("ch.delmora.tavobeta", "https://u.example"), "https://u.example/beta/Tavo.dmg");
  EXPECT_EQ(download_address("ch.delmora.tavolocal", "https://u.example"), "https://u.example/stable/Tavo.dmg");
  EXPECT_EQ(download_address("ch.delmora.tavo", "https://u.example"), "https://u.example/stable/Tavo.dmg");
  EXPECT_EQ(update_item_text("Update {version} ({version})", "2.0.0"), "Update 2.0.0 (2.0.0)");
}

}  // namespace
}  // namespace tavo
