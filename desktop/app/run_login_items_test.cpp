#include "desktop/app/run_login_items.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "desktop/platform/standin/standin_platform.h"
#include "desktop/state/temp_dir_for_tests.h"

namespace tavo {
namespace {

class RenewLoginTest : public ::testing::Test {
 protected:
  RenewLoginTest() {
    // HOME is saved so the destructor can put it back; when it was unset, the destructor unsets it
    // again.
    if (const char* home = std::getenv("HOME")) old_home_ = home;
    ::setenv("HOME", home_.path().c_str(), 1);
    s_ = make_standin_platform();
  }
  ~RenewLoginTest() override {
    if (old_home_) ::setenv("HOME", old_home_->c_str(), 1);
    else ::unsetenv("HOME");
  }

  std::optional<std::string> old_home_;
  test_support::TempDir home_;
  StandinPlatform s_;
};

TEST_F(RenewLoginTest, OnlyALaunchAtLoginThatIsOnIsRegisteredAgain) {
  renew_launch_at_login(s_.platform);
  EXPECT_EQ(s_.recorder->count("login_items.enable"), 0u);

  ASSERT_TRUE(s_.login_items->enable());
  renew_launch_at_login(s_.platform);
  // Two: the test's own enable plus the renewal's one.
  EXPECT_EQ(s_.recorder->count("login_items.enable"), 2u);
  EXPECT_EQ(s_.login_items->is_enabled(), true);

  // A question that fails changes nothing.
  s_.recorder->fail("login_items.is_enabled", 1);
  // The failed is_enabled query returns before enable, so the count stays at two.
  renew_launch_at_login(s_.platform);
  EXPECT_EQ(s_.recorder->count("login_items.enable"), 2u);
}

TEST_F(RenewLoginTest, AFailedRenewalIsLogged) {
  ASSERT_TRUE(s_.login_items->enable());
  s_.recorder->fail("login_items.enable", 1);
  ::testing::internal::CaptureStderr();
  renew_launch_at_login(s_.platform);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tavo: could not renew starting at login: stand-in failure: login_items.enable\n");
  EXPECT_EQ(s_.login_items->is_enabled(), true);
}

}  // namespace
}  // namespace tavo
