#include "desktop/app/run_move_offer.h"

#include <gtest/gtest.h>

#include "desktop/state/temp_dir_for_tests.h"
#include "desktop/platform/standin/standin_platform.h"

namespace tavo {
namespace {

TEST(MoveOffer, OnlyABundleOnAReadOnlyVolumeInsideVolumesIsOffered) {
  test_support::TempDir dir;
  auto s = make_standin_platform({.keychain_folder = dir.path() / "keychain"});
  s.volumes->add_mount("/Volumes/Tavo", true, true);
  s.volumes->add_mount("/Volumes/Stick", false, true);
  s.volumes->add_mount("/mnt/ro", true, true);
  s.volumes->add_mount("/Volumes/Deep/Inner", true, true);

  s.paths->set_executable_path("/Volumes/Tavo/Tavo.APP/Contents/MacOS/tavo");
  const auto offer = detect_move_offer(*s.paths, *s.volumes, *s.translocation);
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->where, (decltype(offer->where){MoveOffer::DiskImage{"/Volumes/Tavo/Tavo.APP", "/Volumes/Tavo"}}));

  for (const char* exe : {"/Volumes/Stick/Tavo.app/Contents/MacOS/tavo",        // writable
                          "/mnt/ro/Tavo.app/Contents/MacOS/tavo",               // not inside /Volumes
                          "/Volumes/Deep/Inner/Tavo.app/Contents/MacOS/tavo",  // not directly inside
                          "/Applications/Tavo.app/Contents/MacOS/tavo",        // the usual place
                          "/Volumes/Tavo/Tavo/Contents/MacOS/tavo",            // not a bundle
                          "/Volumes/Tavo/.app/Contents/MacOS/tavo",            // no stem
                          "/MacOS/tavo"}) {                                    // too shallow
    s.paths->set_executable_path(exe);
    EXPECT_FALSE(detect_move_offer(*s.paths, *s.volumes, *s.translocation)) << exe;
  }

  s.paths->set_executable_path("/Volumes/Tavo/Tavo.app/Contents/MacOS/tavo");
  s.recorder->fail("volumes.volume_of", 1);
  EXPECT_FALSE(detect_move_offer(*s.paths, *s.volumes, *s.translocation));
}

TEST(MoveOffer, ATranslocatedBundleIsOfferedFromTheOriginalTheSystemReports) {
  test_support::TempDir dir;
  auto s = make_standin_platform({.keychain_folder = dir.path() / "keychain"});
  const std::filesystem::path random = "/private/var/folders/xy/T/AppTranslocation/1234/d/Tavo.app";
  s.paths->set_executable_path(random / "Contents/MacOS/tavo");

  // Reported original in the downloads folder on a writable volume.
  s.translocation->translocate(random, "/Users/me/Downloads/Tavo.app");
  auto offer = detect_move_offer(*s.paths, *s.volumes, *s.translocation);
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->where, (decltype(offer->where){MoveOffer::Elsewhere{"/Users/me/Downloads/Tavo.app", true}}));
  EXPECT_EQ(s.recorder->calls("volumes.volume_of").back().detail, "/Users/me/Downloads/Tavo.app");

  // No original reported: the bundle's own path, nothing to put in the Trash.
  s.translocation->translocate(random, std::nullopt);
  offer = detect_move_offer(*s.paths, *s.volumes, *s.translocation);
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->where, (decltype(offer->where){MoveOffer::Elsewhere{random, false}}));

  // Opened from a mounted disk image: the disk image decides.
  s.volumes->add_mount("/Volumes/Tavo", true, true);
  s.translocation->translocate(random, "/Volumes/Tavo/Tavo.app");
  offer = detect_move_offer(*s.paths, *s.volumes, *s.translocation);
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->where, (decltype(offer->where){MoveOffer::DiskImage{"/Volumes/Tavo/Tavo.app", "/Volumes/Tavo"}}));

  // The question fails: not translocated, so no offer from a writable place.
  s.recorder->fail("translocation.is_translocated", 1);
  EXPECT_FALSE(detect_move_offer(*s.paths, *s.volumes, *s.translocation));
}

}  // namespace
}  // namespace tavo
