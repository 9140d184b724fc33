#include "desktop/platform/standin/scripted_volumes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace tavo {
namespace {

namespace fs = std::filesystem;

class VolumesTest : public ::testing::Test {
 protected:
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  ScriptedVolumes volumes_{recorder_};
};

TEST_F(VolumesTest, APathBelongsToItsLongestMountByWholeComponents) {
  volumes_.add_mount("/Volumes/Tavo", true, true);
  volumes_.add_mount("/Volumes/Tavo/Inner", false, true);
  volumes_.add_mount("/net/share", false, false);
  struct Case {
    const char* path;
    const char* mount;
    bool read_only;
    bool local;
  };
  const Case cases[] = {
      {"/Volumes/Tavo/Tavo.app", "/Volumes/Tavo", true, true},
      {"/Volumes/Tavo", "/Volumes/Tavo", true, true},
      {"/Volumes/Tavo/Inner/x", "/Volumes/Tavo/Inner", false, true},
      {"/Volumes/TavoX/Tavo.app", "/", false, true},  // a longer name is not inside
      {"/Volumes/Tavo/../Other/Tavo.app", "/", false, true},
      {"/net/share/a.png", "/net/share", false, false},
      {"/Applications/Tavo.app", "/", false, true},
  };
  for (const auto& c : cases) {
    auto info = volumes_.volume_of(c.path);
    ASSERT_TRUE(info.has_value()) << c.path;
    EXPECT_EQ(info->mount_point, fs::path(c.mount)) << c.path;
    EXPECT_EQ(info->read_only, c.read_only) << c.path;
    EXPECT_EQ(info->local, c.local) << c.path;
  }
}

TEST_F(VolumesTest, APathWithANulByteOrAnInjectedFailureGivesAnError) {
  // The explicit length 12 keeps the NUL and the "b" in the string; a plain literal would end at
  // the NUL.
  EXPECT_FALSE(volumes_.volume_of(fs::path(std::string("/Volumes/a\0b", 12))).has_value());
  // As the next two expectations show, only the following call fails and the one after it succeeds
  // again.
  recorder_->fail("volumes.volume_of", 1);
  EXPECT_FALSE(volumes_.volume_of("/Applications").has_value());
  EXPECT_TRUE(volumes_.volume_of("/Applications").has_value());
}

TEST_F(VolumesTest, AnOpenFileIsOnTheVolumeOfItsPath) {
  // The process id keeps runs in separate processes from sharing a folder.
  const fs::path dir = fs::temp_directory_path() / ("tavo-volumes-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "pic.png") << "x";
  const int fd = ::open((dir / "pic.png").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(volumes_.volume_of_fd(fd).value().local);
  // The folder itself becomes the deepest mount holding the file, so the same descriptor now
  // resolves to a non-local volume.
  volumes_.add_mount(dir, false, false);  // now a network share
  EXPECT_FALSE(volumes_.volume_of_fd(fd).value().local);
  ::close(fd);
  // Once closed, the descriptor no longer has a /proc link, so the lookup fails.
  EXPECT_FALSE(volumes_.volume_of_fd(fd).has_value());
  EXPECT_FALSE(volumes_.volume_of_fd(-1).has_value());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavo
