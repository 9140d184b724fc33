/*
 * Runs the update commands end to end against a loopback update server. The server serves a signed
 * manifest for version 1.4.0 and a package whose Info.plist holds that version. The fixture
 * rewrites the context so the updater uses that server and the tests' key, then rebuilds the shell
 * handle that updates_app_of reads. call_task collects every reply of a task command, so an
 * installation that restarts shows as no reply at all.
 */
#include "desktop/commands/update_commands.h"

#include <gtest/gtest.h>

#include "desktop/commands/command_fixture_for_tests.h"
#include "desktop/updates/install_update.h"
#include "desktop/updates/testing/loopback_server.h"
#include "desktop/updates/testing/update_fixtures.h"

namespace tavo {
namespace {

using test_support::LoopbackReply;
using test_support::LoopbackRequest;
using test_support::LoopbackServer;
using test_support::make_package;
using test_support::read_file;
using test_support::signed_for;
using test_support::TestSigningKey;

// The commands through the dispatcher, with the context's updater pointed
// at a loopback update server signing with the tests' own key.
class UpdateCommands : public test_support::CommandFixture {
 protected:
  UpdateCommands()
      : package_(make_package({{"Tavo.app/Contents/Info.plist", "1.4.0"}})),
        server_([this](const LoopbackRequest& request) {
          LoopbackReply reply;
          // Only the manifest path gets the JSON; every other request, such as the package
          // address, gets the package bytes.
          if (request.target.starts_with("/stable/latest.json")) {
            // The notes are padded; the check answers them trimmed, as "Faster.".
            nlohmann::ordered_json manifest = {{"version", "1.4.0"},
                                               {"notes", "  Faster.  "},
                                               {"url", server_origin_ + "/Tavo.app.tar.gz"},
                                               {"signature", key_.signature(package_, signed_for("1.4.0"))}};
            reply.body = manifest.dump();
          } else {
            reply.body = package_;
          }
          return reply;
        }) {
    server_origin_ = server_.origin();
    AppContext context = *app_.context;
    context.updater.endpoints = {server_origin_ + "/stable/latest.json?target={{target}}-{{arch}}"};
    context.updater.pubkey = key_.pubkey_setting();
    app_.context = std::make_shared<const AppContext>(std::move(context));
    // The shell handle is rebuilt because updates_app_of reads its settings from the shell's
    // context, not from app_ itself.
    command_app_.ui = std::make_shared<const UiApp>(app_);
  }
  // Waiting until the tasks are idle keeps a background task from outliving the server and the
  // key.
  ~UpdateCommands() override { EXPECT_TRUE(s_.tasks->wait_idle()); }

  std::vector<Reply> call_task(std::string name) {
    std::vector<Reply> replies;
    std::mutex mutex;
    Request r;
    r.name = std::move(name);
    r.window = "settings";
    r.responder = Responder([&](Reply reply) {
      std::lock_guard lock(mutex);
      replies.push_back(std::move(reply));
    });
    EXPECT_TRUE(invoke_handler(command_app_, r));
    // Replies may arrive on a task thread, which is why there is a mutex and a wait before the
    // replies are read.
    EXPECT_TRUE(s_.tasks->wait_idle());
    std::lock_guard lock(mutex);
    return replies;
  }

  TestSigningKey key_;
  std::string package_;
  std::string server_origin_;
  // Declared last, the server is destroyed first, before the key and the package that its handler
  // reads.
  LoopbackServer server_;
};

TEST_F(UpdateCommands, CheckThenInstallRestartsWithoutAnAnswer) {
  EXPECT_EQ(ok("update_status", Json::object()).dump(), R"({"update":null,"installing":false})");
  const auto none = call_task("install_update");
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0], (Reply{false, "\"no update available\""}));

  const auto checked = call_task("check_update");
  ASSERT_EQ(checked.size(), 1u);
  EXPECT_EQ(checked[0], (Reply{true, R"({"version":"1.4.0","notes":"Faster."})"}));
  EXPECT_EQ(ok("update_status", Json::object()).dump(),
            R"({"update":{"version":"1.4.0","notes":"Faster."},"installing":false})");

  // A successful installation never answers; the new bundle is in place and a relaunch is
  // recorded.
  EXPECT_TRUE(call_task("install_update").empty());
  const auto bundle = home_.path() / "Applications/Tavo.app";
  EXPECT_EQ(read_file(bundle / "Contents/Info.plist"), "1.4.0");
  EXPECT_EQ(s_.app_bundle->relaunches(), std::vector<std::filesystem::path>{bundle});
}

TEST_F(UpdateCommands, ACheckDuringAnInstallationFails) {
  // Setting the flag directly is enough to make the check refuse.
  state_->installing.store(true);
  const auto replies = call_task("check_update");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], (Reply{false, "\"an update is being installed\""}));
  EXPECT_EQ(ok("update_status", Json::object())["installing"], true);
}

TEST_F(UpdateCommands, NoticeSnoozeAndDownloadPage) {
  state_->notice_state.lock()->policy = Policy{"1.4.0", std::nullopt, "Please update"};
  EXPECT_EQ(ok("update_notice", Json::object()).dump(),
            R"({"stage":"recommended","version":"1.4.0","reason":"Please update"})");
  EXPECT_EQ(ok("snooze_update_notice", Json::object()).dump(), R"({"stage":"none"})");
  EXPECT_EQ(ok("update_notice", Json::object()).dump(), R"({"stage":"none"})");
  // Snoozing emits one update-notice event carrying the quieted notice.
  EXPECT_EQ(emitted(), std::vector<std::string>{R"(tavo://update-notice {"stage":"none"})"});

  EXPECT_TRUE(ok("open_download", Json::object()).is_null());
  EXPECT_EQ(hook_details("open"), std::vector<std::string>{"https://updates.delmora.ch/stable/Tavo.dmg"});
}

}  // namespace
}  // namespace tavo
