/*
 * Tests for move_to_applications, run against the platform from make_standin_platform with HOME
 * pointed at a temporary folder, so that the home Applications folder, the Trash (".Trash") and
 * the simulated disk image under "Volumes" all live inside it. Each test arranges bundles on disk
 * and injected failures, calls move() once or more, and then checks four things: the recorder's
 * call details per operation, the alerts shown, the counters of start-up checks and exits, and the
 * logged lines. expect_failed_with gathers the checks that every failed move shares, and the
 * failure table reuses one fixture by rebuilding the platform for each case.
 */
#include "desktop/usage/move_to_applications.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/platform/standin/standin_platform.h"
#include "desktop/state/temp_dir_for_tests.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

// The process id given to the worker; it shows up in the temporary copy's name and as the relaunch
// script's first argument ("sh 4242").
constexpr std::int64_t kPid = 4242;

// Writes a bundle with an executable and, when given, an Info.plist naming
// its identifier.
void make_bundle(const fs::path& bundle, std::optional<std::string> identifier, std::string_view marker = "new") {
  fs::create_directories(bundle / "Contents/MacOS");
  write_file(bundle / "Contents/MacOS/tavo", marker);
  if (identifier) {
    write_file(bundle / "Contents/Info.plist",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>CFBundleIdentifier</key><string>" + *identifier + "</string></dict></plist>");
  }
}

// Reads the executable's first line; when the file is missing the stream fails and the empty
// string comes back.
std::string marker_of(const fs::path& bundle) {
  std::ifstream in(bundle / "Contents/MacOS/tavo");
  std::string s;
  std::getline(in, s);
  return s;
}

class MoveToApplicationsTest : public ::testing::Test {
 public:  // the failure table's set-ups reach in
  // HOME is saved and replaced before anything else, so the worker's home Applications folder and
  // Trash resolve inside home_; the destructor puts the old value back or unsets it.
  MoveToApplicationsTest() {
    if (const char* home = std::getenv("HOME")) old_home_ = home;
    ::setenv("HOME", home_.path().c_str(), 1);
    s_ = make_standin_platform({.keychain_folder = home_ / "keychain"});
    app_.platform = s_.platform;
    app_.product_name = "Tavo";
    app_.identifier = "ch.delmora.tavo";
    // A folder that does not exist cannot be written into, so the worker falls back to
    // "Applications" in the home folder, which is what destination() names.
    app_.system_applications = home_ / "no-such-system-folder";
    app_.pid = kPid;
    app_.startup_checks = [this] { ++startup_checks_; };
    app_.exit_program = [this] { ++exits_; };
    app_.log = [this](std::string_view line) { logged_.emplace_back(line); };
    // A plain folder takes the place of the mounted image; its path becomes the mount point passed
    // as the script's "$2".
    image_ = home_ / "Volumes/Tavo";
    make_bundle(image_ / "Tavo.app", "ch.delmora.tavo");
  }
  ~MoveToApplicationsTest() override {
    if (old_home_) ::setenv("HOME", old_home_->c_str(), 1);
    else ::unsetenv("HOME");
  }

  MoveOffer disk_image_offer() const { return MoveOffer{MoveOffer::DiskImage{image_ / "Tavo.app", image_}}; }
  fs::path destination() const { return home_ / "Applications/Tavo.app"; }
  // The temporary copy sits in the destination folder under a hidden name carrying kPid; every
  // failing case checks that it is gone afterwards.
  fs::path temporary() const { return home_ / "Applications/.Tavo-moving-4242.app"; }

  void move(const MoveOffer& offer) { move_to_applications(app_, texts_, offer); }

  // Collects the detail strings of the recorded calls for one operation, in the order they were
  // made.
  std::vector<std::string> details(std::string_view op) {
    std::vector<std::string> out;
    for (const auto& c : s_.recorder->calls(op)) out.push_back(c.detail);
    return out;
  }

  // A failed move: logged once with `cause`, the failure alert shown after
  // the offer, the start-up checks run, nothing relaunched.
  void expect_failed_with(const std::string& cause) {
    EXPECT_EQ(logged_, std::vector<std::string>{"could not move to Applications: " + cause});
    const auto shown = s_.alerts->shown();
    // Two alerts, because shown[0] is the offer and shown[1] is the failure alert.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], (ShownAlert{"Move failed", "Tavo could not be moved.", {"OK"}}));
    EXPECT_EQ(startup_checks_, 1);
    EXPECT_EQ(exits_, 0);
    // No detached spawn means no relaunch script was started.
    EXPECT_TRUE(details("tools.spawn_detached").empty());
    EXPECT_FALSE(fs::exists(temporary()));
  }

  std::optional<std::string> old_home_;
  TempDir home_;
  StandinPlatform s_;
  MoveApp app_;
  MoveTexts texts_{"Move to Applications?", "From the disk image", "From Downloads", "Move", "Keep",
                   "Move failed",           "Tavo could not be moved.", "OK"};
  fs::path image_;
  int startup_checks_ = 0;
  int exits_ = 0;
  std::vector<std::string> logged_;
};

TEST_F(MoveToApplicationsTest, DecliningRunsTheStartupChecksAndChangesNothing) {
  // Declining the offer means answering with the second button, "Keep".
  s_.alerts->answer_next(false);
  move(disk_image_offer());
  ASSERT_EQ(s_.alerts->shown().size(), 1u);
  EXPECT_EQ(s_.alerts->shown()[0],
            (ShownAlert{"Move to Applications?", "From the disk image", {"Move", "Keep"}}));
  EXPECT_EQ(startup_checks_, 1);
  EXPECT_TRUE(s_.recorder->ops("tools.").empty());
  EXPECT_FALSE(fs::exists(home_ / "Applications"));
  EXPECT_TRUE(logged_.empty());
}

TEST_F(MoveToApplicationsTest, FromADiskImageTheCopyLandsInTheHomeApplicationsFolderAndRelaunches) {
  move(disk_image_offer());

  // The worker hands ditto the resolved path of the bundle, so the expectation is built from the
  // canonical form of the image path.
  const fs::path source = fs::canonical(image_ / "Tavo.app");
  EXPECT_EQ(details("tools.run"),
            (std::vector<std::string>{"/usr/bin/ditto " + source.string() + " " + temporary().string(),
                                      "/usr/bin/xattr -d -r com.apple.quarantine " + temporary().string()}));
  // The signature check runs on the temporary copy, before it is renamed into place.
  EXPECT_EQ(details("code_signing.check_same_signer"), std::vector<std::string>{temporary().string()});
  EXPECT_EQ(marker_of(destination()), "new");
  EXPECT_FALSE(fs::exists(temporary()));
  EXPECT_TRUE(fs::exists(image_ / "Tavo.app"));  // a disk image is read-only: nothing to trash

  // The script goes through /bin/sh -c with "sh" as $0, followed by the pid, the mount point and
  // the destination, which become $1, $2 and $3.
  EXPECT_EQ(details("tools.spawn_detached"),
            std::vector<std::string>{"/bin/sh -c " + std::string(kRelaunchScript) + " sh 4242 " + image_.string() +
                                     " " + destination().string()});
  // The recorder shows the script's detach of the image and its open of the new copy, each once.
  EXPECT_EQ(details("tools.hdiutil"), std::vector<std::string>{"detach -quiet " + image_.string()});
  EXPECT_EQ(details("tools.open"), std::vector<std::string>{destination().string()});
  EXPECT_EQ(exits_, 1);
  // On success the start-up checks are skipped, because the program exits to relaunch from the new
  // copy.
  EXPECT_EQ(startup_checks_, 0);
  EXPECT_EQ(s_.alerts->shown().size(), 1u);
  EXPECT_TRUE(logged_.empty());
}

TEST_F(MoveToApplicationsTest, AWritableSystemFolderIsPreferred) {
  // An existing folder that can be written into is chosen over the home Applications folder.
  app_.system_applications = home_ / "System Applications";
  fs::create_directories(app_.system_applications);
  move(disk_image_offer());
  EXPECT_EQ(marker_of(app_.system_applications / "Tavo.app"), "new");
  EXPECT_FALSE(fs::exists(home_ / "Applications"));
}

TEST_F(MoveToApplicationsTest, AnOlderCopyGoesToTheTrashAndTheDownloadToo) {
  make_bundle(destination(), "ch.delmora.tavo", "old");
  const fs::path download = home_ / "Downloads/Tavo.app";
  make_bundle(download, "ch.delmora.tavo");
  // With the flag set, the source download is also moved to the Trash once the new copy is in
  // place.
  move(MoveOffer{MoveOffer::Elsewhere{download, true}});

  EXPECT_EQ(marker_of(destination()), "new");
  EXPECT_EQ(marker_of(home_ / ".Trash/Tavo.app"), "old");
  EXPECT_FALSE(fs::exists(download));
  // The Trash already holds "Tavo.app" from the older copy, so the second item arrives under the
  // name with " 2".
  EXPECT_EQ(marker_of(home_ / ".Trash/Tavo 2.app"), "new");
  // No disk image: nothing to detach.
  EXPECT_EQ(details("tools.spawn_detached"),
            std::vector<std::string>{"/bin/sh -c " + std::string(kRelaunchScript) + " sh 4242  " +
                                     destination().string()});
  EXPECT_TRUE(details("tools.hdiutil").empty());
  EXPECT_EQ(s_.alerts->shown().at(0).informative, "From Downloads");
  EXPECT_EQ(exits_, 1);
}

TEST_F(MoveToApplicationsTest, AnotherApplicationAtTheDestinationIsLeftAlone) {
  // A bundle with a different identifier at the destination stops the move; nothing is trashed and
  // the bundle is kept.
  make_bundle(destination(), "com.example.other", "other");
  move(disk_image_offer());
  expect_failed_with(destination().string() + " is another app");
  EXPECT_EQ(marker_of(destination()), "other");
  EXPECT_FALSE(fs::exists(home_ / ".Trash"));
}

TEST_F(MoveToApplicationsTest, ACopyNotSignedAsTheProgramIsRefusedUnlessLocal) {
  // A status refusal carries its number into the logged cause.
  s_.code_signing->refuse(SignatureRefusal{SignatureRefusal::Kind::kStatus, -67030});
  move(disk_image_offer());
  expect_failed_with("the copy is not Tavo: -67030");
  EXPECT_FALSE(fs::exists(destination()));

  // The local development edition is not signed: its copies are not checked.
  logged_.clear();
  s_.recorder->clear_calls();
  app_.identifier = "ch.delmora.tavolocal";
  move(disk_image_offer());
  EXPECT_TRUE(details("code_signing.check_same_signer").empty());
  EXPECT_EQ(marker_of(destination()), "new");
}

// Each case rebuilds the platform so that injected failures and shown alerts do not carry over,
// removes any destination left by an earlier case, and resets the log and the start-up counter.
TEST_F(MoveToApplicationsTest, FailuresBeforeTheRenameNameTheirCause) {
  const struct {
    const char* name;
    std::function<void(MoveToApplicationsTest&)> arrange;
    std::string cause;
  } cases[] = {
      {"ditto ends badly",
       [](MoveToApplicationsTest& t) { t.s_.tools->end_with("/usr/bin/ditto", ToolExit{false, "exit status: 5"}); },
       "ditto: exit status: 5"},
      {"ditto cannot start", [](MoveToApplicationsTest& t) { t.s_.recorder->fail("tools.run", 1); },
       "stand-in failure: tools.run"},
      {"no requirement",
       [](MoveToApplicationsTest& t) {
         t.s_.code_signing->refuse(SignatureRefusal{SignatureRefusal::Kind::kNoRequirement, 0});
       },
       "the copy is not Tavo: no designated requirement"},
      {"no path",
       [](MoveToApplicationsTest& t) {
         t.s_.code_signing->refuse(SignatureRefusal{SignatureRefusal::Kind::kNoPath, 0});
       },
       "the copy is not Tavo: no path"},
      {"trash fails",
       [](MoveToApplicationsTest& t) {
         // An older copy with the same identifier must exist for the Trash to be reached at all.
         make_bundle(t.destination(), "ch.delmora.tavo", "old");
         t.s_.recorder->fail("trash.move_to_trash", 1);
       },
       "stand-in failure: trash.move_to_trash"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The alias lets the set-up lambdas reach the fixture's members.
    MoveToApplicationsTest& t = *this;
    fs::remove_all(destination());
    logged_.clear();
    startup_checks_ = 0;
    s_ = make_standin_platform({.keychain_folder = home_ / "keychain"});
    app_.platform = s_.platform;
    c.arrange(t);
    move(disk_image_offer());
    expect_failed_with(c.cause);
  }
}

// A Trash that, once it has taken the old copy, lets the temporary copy
// vanish, so that the rename into place fails.
class VanishingCopyTrash final : public Trash {
 public:
  VanishingCopyTrash(std::shared_ptr<Trash> real, fs::path temporary)
      : real_(std::move(real)), temporary_(std::move(temporary)) {}
  std::expected<fs::path, PlatformError> move_to_trash(const fs::path& path) override {
    auto moved = real_->move_to_trash(path);
    // The removal comes after the real move, so the old copy is in the Trash at the moment the
    // rename fails, and the worker's restore is what brings it back.
    fs::remove_all(temporary_);
    return moved;
  }

 private:
  std::shared_ptr<Trash> real_;
  fs::path temporary_;
};

TEST_F(MoveToApplicationsTest, AFailedRenamePutsTheOldCopyBackFromTheTrash) {
  make_bundle(destination(), "ch.delmora.tavo", "old");
  app_.platform.trash = std::make_shared<VanishingCopyTrash>(s_.trash, temporary());
  move(disk_image_offer());

  // The cause is the operating system's text for the missing file; the old copy returns to the
  // destination and leaves the Trash.
  expect_failed_with("No such file or directory (os error 2)");
  EXPECT_EQ(marker_of(destination()), "old");
  EXPECT_FALSE(fs::exists(home_ / ".Trash/Tavo.app"));
}

TEST_F(MoveToApplicationsTest, AProgramAlreadyInPlaceOnlyRelaunches) {
  make_bundle(destination(), "ch.delmora.tavo", "placed");
  fs::create_directories(home_ / "links");
  // The offered path is a symbolic link to the installed bundle; once it is resolved the source
  // and the destination are the same.
  fs::create_directory_symlink(destination(), home_ / "links/Tavo.app");
  move(MoveOffer{MoveOffer::Elsewhere{home_ / "links/Tavo.app", false}});

  // Nothing is copied; only the open of the existing copy runs, followed by the exit.
  EXPECT_TRUE(details("tools.run").empty());
  EXPECT_EQ(details("tools.open"), std::vector<std::string>{destination().string()});
  EXPECT_EQ(marker_of(destination()), "placed");
  EXPECT_EQ(exits_, 1);
}

TEST_F(MoveToApplicationsTest, WithoutAHomeFolderNothingIsTried) {
  ::unsetenv("HOME");
  move(disk_image_offer());
  EXPECT_EQ(logged_, std::vector<std::string>{"could not move to Applications: no home folder"});
  EXPECT_TRUE(s_.recorder->ops("tools.").empty());
  EXPECT_EQ(startup_checks_, 1);
}

TEST_F(MoveToApplicationsTest, ARelaunchThatCannotStartKeepsTheMovedCopy) {
  // The spawn fails only after the rename, so the new copy stays in place while the program keeps
  // running and performs its start-up checks.
  s_.recorder->fail("tools.spawn_detached", 1);
  move(disk_image_offer());
  EXPECT_EQ(logged_, std::vector<std::string>{"could not move to Applications: stand-in failure: tools.spawn_detached"});
  EXPECT_EQ(marker_of(destination()), "new");
  EXPECT_EQ(exits_, 0);
  EXPECT_EQ(startup_checks_, 1);
}

// Covers the cases of bundle_identifier_of: a string value counts, while an integer value, an
// array root, text that is not a property list, and a bundle without Info.plist each give none.
TEST(BundleIdentifier, OnlyAStringUnderTheKeyOfADictionaryCounts) {
  TempDir dir;
  const auto with_plist = [&](std::string_view name, std::string_view plist) {
    const fs::path bundle = dir / name;
    fs::create_directories(bundle / "Contents");
    write_file(bundle / "Contents/Info.plist", plist);
    return bundle;
  };
  const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  EXPECT_EQ(bundle_identifier_of(with_plist("a.app", head + "<dict><key>CFBundleIdentifier</key><string>x.y</string>"
                                                            "</dict></plist>")),
            "x.y");
  EXPECT_EQ(bundle_identifier_of(with_plist("b.app", head + "<dict><key>CFBundleIdentifier</key><integer>3</integer>"
                                                            "</dict></plist>")),
            std::nullopt);
  EXPECT_EQ(bundle_identifier_of(with_plist("c.app", head + "<array><string>x.y</string></array></plist>")),
            std::nullopt);
  EXPECT_EQ(bundle_identifier_of(with_plist("d.app", "not a property list")), std::nullopt);
  EXPECT_EQ(bundle_identifier_of(dir / "missing.app"), std::nullopt);
}

}  // namespace
}  // namespace tavo
