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
  const auto offer = detect_move_offer(*s.paths, *s.volumes);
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
    EXPECT_FALSE(detect_move_offer(*s.paths, *s.volumes)) << exe;
  }

  s.paths->set_executable_path("/Volumes/Tavo/Tavo.app/Contents/MacOS/tavo");
  s.recorder->fail("volumes.volume_of", 1);
  EXPECT_FALSE(detect_move_offer(*s.paths, *s.volumes));
}

}  // namespace
}  // namespace tavo
