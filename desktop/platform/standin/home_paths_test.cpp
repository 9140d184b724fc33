/*
 * Tests that HomePaths follows HOME at every call, refuses unusable HOME values, and fails one
 * operation at a time on request. They also check that it answers with the scripted system root
 * and executable override. The fixture saves HOME before each test and restores or unsets it
 * afterwards, so a test may change HOME freely.
 */
#include "desktop/platform/standin/home_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tavo {
namespace {

namespace fs = std::filesystem;

// Points HOME somewhere for one test and puts it back after.
class HomePathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // saved_ stays empty when HOME was unset, so TearDown unsets it again rather than setting an
    // empty value.
    if (const char* home = std::getenv("HOME")) saved_ = home;
  }
  void TearDown() override {
    if (saved_) {
      setenv("HOME", saved_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

  std::optional<std::string> saved_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  HomePaths paths_{recorder_, "ch.delmora.tavo"};
};

TEST_F(HomePathsTest, FoldersLieUnderHomeAsOnMacOS) {
  setenv("HOME", "/tmp/someone", 1);
  EXPECT_EQ(paths_.home_dir().value(), fs::path("/tmp/someone"));
  EXPECT_EQ(paths_.data_dir().value(), fs::path("/tmp/someone/Library/Application Support/ch.delmora.tavo"));
  // Comparing with data_dir pins config_dir to the Application Support layout.
  EXPECT_EQ(paths_.config_dir().value(), paths_.data_dir().value());
  EXPECT_EQ(paths_.cache_dir().value(), fs::path("/tmp/someone/Library/Caches/ch.delmora.tavo"));
  EXPECT_EQ(paths_.launch_agents_dir().value(), fs::path("/tmp/someone/Library/LaunchAgents"));
  setenv("HOME", "/tmp/other", 1);  // read at every call
  EXPECT_EQ(paths_.cache_dir().value(), fs::path("/tmp/other/Library/Caches/ch.delmora.tavo"));
}

TEST_F(HomePathsTest, WithoutAUsableHomeNoFolderResolves) {
  for (const char* home : {"", "relative/home"}) {
    setenv("HOME", home, 1);
    // The value is streamed so a failure shows which HOME was tried.
    EXPECT_FALSE(paths_.data_dir().has_value()) << home;
  }
  unsetenv("HOME");
  auto data = paths_.data_dir();
  ASSERT_FALSE(data.has_value());
  EXPECT_EQ(data.error().message, "the home folder is not known");
}

TEST_F(HomePathsTest, EachFolderCanBeMadeToFailAlone) {
  setenv("HOME", "/tmp/someone", 1);
  // The test expects only the first cache_dir call to fail: the next one succeeds, and data_dir is
  // unaffected.
  recorder_->fail("paths.cache_dir", 1);
  auto cache = paths_.cache_dir();
  ASSERT_FALSE(cache.has_value());
  EXPECT_EQ(cache.error().message, injected_failure("paths.cache_dir"));
  EXPECT_TRUE(paths_.data_dir().has_value());
  EXPECT_TRUE(paths_.cache_dir().has_value());
  // The failed call is listed too, because under_home records before asking whether to fail.
  EXPECT_EQ(recorder_->ops("paths."),
            (std::vector<std::string>{"paths.cache_dir", "paths.data_dir", "paths.cache_dir"}));
}

TEST_F(HomePathsTest, ApplicationFoldersAndExecutableCanBeScripted) {
  setenv("HOME", "/tmp/someone", 1);
  paths_.set_system_root("/tmp/root");
  EXPECT_EQ(paths_.applications_dirs(),
            (std::vector<fs::path>{"/tmp/root/Applications", "/tmp/someone/Applications"}));
  unsetenv("HOME");
  // With HOME unset, only the system root's folder remains.
  EXPECT_EQ(paths_.applications_dirs(), (std::vector<fs::path>{"/tmp/root/Applications"}));

  // No override is set yet, so this path comes from /proc/self/exe.
  EXPECT_TRUE(paths_.executable_path().value().is_absolute());  // the test program itself
  paths_.set_executable_path("/Volumes/Tavo/Tavo.app/Contents/MacOS/Tavo");
  EXPECT_EQ(paths_.executable_path().value(), fs::path("/Volumes/Tavo/Tavo.app/Contents/MacOS/Tavo"));
}

}  // namespace
}  // namespace tavo
