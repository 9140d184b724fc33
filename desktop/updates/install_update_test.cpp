/*
 * Exercises install_update through the updates fixture, its offer helpers, loopback replies and
 * failure recorder. Each test offers a package and runs check_for_update so a pending update
 * exists, then installs and inspects the bundle directory, the installing flag, the progress
 * events and the recorded relaunches. The success tests cover a normal install, a package sent
 * without a length and an Applications folder reached through a symbolic link; the refusal table
 * and the failed-restore test check that nothing half-installed remains and that the flag and
 * pending update allow another try.
 */
#include "desktop/updates/install_update.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iterator>

#include "desktop/updates/minisign.h"
#include "desktop/updates/testing/updates_fixture.h"
#include "desktop/updates/update_check.h"

namespace tavo {
namespace {

using test_support::LoopbackReply;
using test_support::LoopbackServer;
using test_support::make_package;
using test_support::read_file;
using test_support::signed_for;
using test_support::TestSigningKey;

class InstallUpdate : public test_support::UpdatesFixture {
 protected:
  // Fails the calling test unless the check found an update, which install_update needs as its
  // pending one.
  void find_update() {
    auto found = check_for_update(updates());
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(found->has_value());
  }
  // The old bundle is recognized by its old-version marker holding 1.3.2 and by the absence of the
  // new Info.plist.
  bool old_bundle_intact() {
    return read_file(bundle_ / "Contents/old-version") == "1.3.2" && !std::filesystem::exists(bundle_ / "Contents/Info.plist");
  }
  // Nothing of the installation is left beside the bundle.
  bool no_staging_left() {
    // Any entry in the bundle's parent directory other than the bundle itself counts as leftover.
    for (const auto& entry : std::filesystem::directory_iterator(bundle_.parent_path())) {
      if (entry.path() != bundle_) return false;
    }
    return true;
  }
};

TEST_F(InstallUpdate, AGoodUpdateReplacesTheBundleReportsProgressAndAsksForARelaunch) {
  const std::string package = offer_good("1.4.0");
  find_update();
  auto installed = install_update(updates());
  ASSERT_TRUE(installed) << installed.error();

  EXPECT_EQ(read_file(bundle_ / "Contents/Info.plist"), "<plist>1.4.0</plist>");
  EXPECT_FALSE(std::filesystem::exists(bundle_ / "Contents/old-version"));
  EXPECT_TRUE(no_staging_left());
  // The relaunch goes to the bundle's own path, the one that was replaced.
  EXPECT_EQ(s_.app_bundle->relaunches(), std::vector<std::filesystem::path>{bundle_});
  // The program is ending: the flag stays, no second installation starts.
  EXPECT_TRUE(state_->installing.load());

  const auto progress = events(kUpdateProgressEvent);
  // More than one event shows progress was sent per piece rather than once at the end.
  ASSERT_GT(progress.size(), 1u);
  std::uint64_t previous = 0;
  for (const auto& p : progress) {
    ASSERT_EQ(p.size(), 2u);
    // Counts must rise strictly and every event must carry the announced total, the package size;
    // the last count must equal that size.
    EXPECT_GT(p[0].get<std::uint64_t>(), previous);
    previous = p[0].get<std::uint64_t>();
    EXPECT_EQ(p[1], package.size());
  }
  EXPECT_EQ(previous, package.size());
}

TEST_F(InstallUpdate, WithoutALengthHeaderProgressCarriesNullTotals) {
  const std::string package = offer_good("1.4.0");
  // no_length sends the package without a length header, so no total is known and every event
  // carries null in its second slot.
  LoopbackReply reply{.body = package, .no_length = true};
  set_package_reply(reply);
  find_update();
  ASSERT_TRUE(install_update(updates()));
  const auto progress = events(kUpdateProgressEvent);
  ASSERT_FALSE(progress.empty());
  for (const auto& p : progress) EXPECT_TRUE(p[1].is_null());
  EXPECT_EQ(progress.back()[0], package.size());
}

// Every refusal leaves the installed bundle as it was, clears the flag and
// keeps the pending update for another try.
TEST_F(InstallUpdate, RefusalsKeepTheBundleAndClearTheFlag) {
  // Each case arranges one refusal; the loop then checks the same after-effects for all of them.
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string error;  // the whole text, or its beginning when it ends in "…"
  };
  const std::string package = new_bundle_package("1.4.0");
  // Where an address of another scheme would lead, were it followed.
  LoopbackServer elsewhere([](const test_support::LoopbackRequest&) { return LoopbackReply{}; });
  const std::vector<Case> cases = {
      {"bad signature",
       [&] { offer("1.4.0", package, key_.signature(package + "x", signed_for("1.4.0"))); },
       std::string(kBadFileSignature)},
      {"plain signature of other bytes",
       [&] { offer("1.4.0", package, key_.signature("other", signed_for("1.4.0"), false)); },
       std::string(kBadFileSignature)},
      {"wrong key id",
       [&] {
         // A fresh key differs from key_, so its signature names another key id.
         const TestSigningKey other;
         offer("1.4.0", package, other.signature(package, signed_for("1.4.0")));
       },
       std::string(kWrongKey)},
      {"signed for another version",
       [&] { offer("1.4.0", package, key_.signature(package, signed_for("1.4.1"))); },
       "the update was signed for version 1.4.1, not for the announced 1.4.0"},
      {"no signed version",
       [&] { offer("1.4.0", package, key_.signature(package, "timestamp:1\tfile:x")); },
       std::string(kNoSignedVersion)},
      {"not a signature", [&] { offer("1.4.0", package, "bm90IGEgc2lnbmF0dXJl"); },
       std::string(kBadSignatureFormat)},
      {"truncated download",
       [&] {
         offer_good("1.4.0");
         LoopbackReply reply = package_;
         // Announces 1000 bytes more than are sent, so the download ends short.
         reply.claimed_length = reply.body.size() + 1000;
         set_package_reply(reply);
       },
       "the update could not be downloaded: …"},
      {"server error",
       [&] {
         offer_good("1.4.0");
         set_package_reply(LoopbackReply{.status = 503, .reason = "Unavailable", .body = "busy"});
       },
       "Download request failed with status: 503 Service Unavailable"},
      {"stalled server",
       [&] {
         offer_good("1.4.0");
         // Closed by the server in the end, so that a missing stall
         // time-out fails the time bound below instead of hanging.
         set_package_reply(LoopbackReply{.stall = true, .stall_ms = 20'000});
         // A one-second stall limit against a reply held for 20 seconds: the stall time-out must
         // end the download long before the server closes.
         change_updater([](UpdaterConfig& updater) { updater.download_timeouts.stall_secs = 1; });
       },
       "the update could not be downloaded: …"},
      {"a length announced beyond the program's cap",
       [&] {
         offer_good("1.4.0");
         LoopbackReply reply = package_;
         // One byte beyond 1 << 30 = 1073741824, the cap named in the expected text, so the
         // announced length alone must refuse the package.
         reply.claimed_length = (std::uint64_t{1} << 30) + 1;
         set_package_reply(reply);
       },
       "the update package is larger than 1073741824 bytes"},
      {"a package streaming past the cap",
       [&] {
         offer_good("1.4.0");
         // With a cap of 100000 bytes and no announced length, only the bytes counted while
         // streaming can reach the cap.
         change_updater([](UpdaterConfig& updater) { updater.max_package_bytes = 100'000; });
         LoopbackReply reply = package_;
         reply.no_length = true;
         set_package_reply(reply);
       },
       "the update package is larger than 100000 bytes"},
      {"a package address that is not http",
       [&] {
         // The package address is the loopback origin with its first four characters replaced by
         // "ftp", so only the scheme differs.
         offer("1.4.0", package, key_.signature(package, signed_for("1.4.0")), "Fixes.",
               "ftp" + elsewhere.origin().substr(4) + "/Tavo.app.tar.gz");
       },
       "the update could not be downloaded: …"},
      {"the new bundle cannot be put in place",
       [&] {
         offer_good("1.4.0");
         s_.recorder->fail("app.put_in_place", 1);
       },
       "the application could not be replaced: stand-in failure: app.put_in_place"},
      {"no application inside",
       [&] {
         const std::string other = make_package({{"readme.txt", "hello"}});
         offer("1.4.0", other, key_.signature(other, signed_for("1.4.0")));
       },
       "the update package holds no single application"},
      {"a link out of the application",
       [&] {
         // The link's target climbs from Tavo.app/Contents/Resources past Contents and Tavo.app to
         // a sibling of the application.
         const std::string evil = make_package(std::vector<test_support::PackageEntry>{
             {.path = "Tavo.app/Contents/Info.plist", .data = "<plist>1.4.0</plist>"},
             {.path = "Tavo.app/Contents/Resources/l", .kind = test_support::PackageEntry::kSymlink,
              .target = "../../../sibling"}});
         offer("1.4.0", evil, key_.signature(evil, signed_for("1.4.0")));
       },
       "the update package could not be unpacked: a symbolic link leads out of the application"},
      {"an entry outside the package",
       [&] {
         // The second entry climbs two levels above where the package is unpacked; the loop checks
         // no escaped file appeared in the home directory.
         const std::string evil = make_package({{"Tavo.app/x", "x"}, {"../../escaped", "x"}});
         offer("1.4.0", evil, key_.signature(evil, signed_for("1.4.0")));
       },
       "the update package could not be unpacked: an entry lies outside the package"},
  };
  // Restored before each case so change_updater edits from one case do not reach the next.
  const auto settings = settings_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings_ = settings;
    c.arrange();
    find_update();
    const auto started = std::chrono::steady_clock::now();
    auto installed = install_update(updates());
    // The stall time-out is a second here; the bound leaves a busy machine
    // room and still fails well before the server gives up.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    ASSERT_FALSE(installed);
    // "…" is three bytes in UTF-8, so dropping the last three bytes leaves the prefix to match.
    if (c.error.ends_with("…")) {
      EXPECT_TRUE(installed.error().starts_with(c.error.substr(0, c.error.size() - 3))) << installed.error();
    } else {
      EXPECT_EQ(installed.error(), c.error);
    }
    EXPECT_FALSE(state_->installing.load());
    EXPECT_TRUE(old_bundle_intact());
    EXPECT_TRUE(no_staging_left());
    EXPECT_FALSE(std::filesystem::exists(home_.path() / "escaped"));
    // The pending update survives every refusal, so another attempt needs no new check.
    EXPECT_TRUE(state_->pending_update.copy().has_value());
    EXPECT_TRUE(s_.app_bundle->relaunches().empty());
  }
  EXPECT_EQ(elsewhere.connections(), 0u);
}

TEST_F(InstallUpdate, AnApplicationsFolderBehindALinkTakesTheUpdate) {
  // Applications becomes a symbolic link to Real, so the bundle path passes through a link.
  std::filesystem::rename(home_.path() / "Applications", home_.path() / "Real");
  std::filesystem::create_directory_symlink("Real", home_.path() / "Applications");
  offer_good("1.4.0");
  find_update();
  auto installed = install_update(updates());
  ASSERT_TRUE(installed) << installed.error();
  // The new bundle lands in the link's target, while the relaunch still uses the path through the
  // link.
  EXPECT_EQ(read_file(home_.path() / "Real/Tavo.app/Contents/Info.plist"), "<plist>1.4.0</plist>");
  EXPECT_TRUE(no_staging_left());
  EXPECT_EQ(s_.app_bundle->relaunches(), std::vector<std::filesystem::path>{bundle_});
}

TEST_F(InstallUpdate, AnOldBundleThatCannotGoBackStaysWhereItWasSetAside) {
  offer_good("1.4.0");
  find_update();
  // The new bundle does not go in, nor does the old one go back.
  s_.recorder->fail("app.put_in_place", 2);
  ::testing::internal::CaptureStderr();
  auto installed = install_update(updates());
  const std::string logged = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(installed);
  EXPECT_FALSE(state_->installing.load());

  std::vector<std::filesystem::path> left;
  // bundle_ itself is gone, so the only entry beside it is the directory where the old bundle was
  // set aside.
  for (const auto& entry : std::filesystem::directory_iterator(bundle_.parent_path())) left.push_back(entry.path());
  ASSERT_EQ(left.size(), 1u);
  const std::filesystem::path previous = left[0] / "previous.app";
  EXPECT_EQ(read_file(previous / "Contents/old-version"), "1.3.2");
  // The user sees where it is, not only the log.
  EXPECT_EQ(installed.error(), "the application could not be replaced: stand-in failure: app.put_in_place; "
                               "the previous application was kept at " + previous.string());
  // The log names the same path as the returned error.
  EXPECT_NE(logged.find("tavo: the previous application was left at " + previous.string() + "\n"), std::string::npos)
      << logged;
  // Nothing but the old bundle is kept.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(left[0]), std::filesystem::directory_iterator()), 1);
}

TEST_F(InstallUpdate, NothingPendingOrAlreadyInstalling) {
  // With no check run nothing is pending, and the flag is released again.
  auto none = install_update(updates());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), kNoUpdate);
  EXPECT_FALSE(state_->installing.load());

  // Marks an installation as running; the refused call must not clear a flag it never set.
  state_->installing.store(true);
  auto twice = install_update(updates());
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), kAlreadyInstalling);
  EXPECT_TRUE(state_->installing.load());
  // Nor does a check run meanwhile.
  auto check = check_for_update(updates());
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error(), kInstallingNow);
}

}  // namespace
}  // namespace tavo
