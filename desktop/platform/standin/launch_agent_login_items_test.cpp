/*
 * Tests LaunchAgentLoginItems against a temporary home supplied by FolderPaths. It checks the
 * agent's parsed contents, its mode, what is left in the folder, the announcements and injected
 * failures. It also tests that RecordingOpener keeps its history in order and caps it.
 */
#include "desktop/platform/standin/launch_agent_login_items.h"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/platform/standin/recording_opener.h"
#include "desktop/state/temp_dir_for_tests.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;

// Folders under a temporary HOME of the test's own.
class FolderPaths final : public Paths {
 public:
  explicit FolderPaths(fs::path home) : home_(std::move(home)) {}
  // Data and config share one folder; the executable path is fixed and never has to exist.
  std::expected<fs::path, PlatformError> home_dir() override { return home_; }
  std::expected<fs::path, PlatformError> data_dir() override { return home_ / "data"; }
  std::expected<fs::path, PlatformError> config_dir() override { return home_ / "data"; }
  std::expected<fs::path, PlatformError> cache_dir() override { return home_ / "cache"; }
  // Keeps the agent under the test's own home, so the user's real launch-agents folder is never
  // touched.
  std::expected<fs::path, PlatformError> launch_agents_dir() override { return home_ / "Library/LaunchAgents"; }
  std::expected<fs::path, PlatformError> executable_path() override {
    return fs::path("/Applications/Tavo.app/Contents/MacOS/Tavo");
  }
  std::vector<fs::path> applications_dirs() override { return {}; }

 private:
  fs::path home_;
};

class LoginItemsTest : public ::testing::Test {
 protected:
  fs::path agent() const { return home_ / "Library/LaunchAgents/Tavo.plist"; }

  // Declared before items_, so it is constructed first and home_.path() is ready when items_ is
  // built.
  test_support::TempDir home_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  LaunchAgentLoginItems items_{recorder_, std::make_shared<FolderPaths>(home_.path()), "Tavo"};
  std::vector<nlohmann::ordered_json> announced_;
};

TEST_F(LoginItemsTest, EnablingWritesTheAgentThatStartsTheExecutableAtLoad) {
  items_.set_announcer([this](const nlohmann::ordered_json& m) { announced_.push_back(m); });
  EXPECT_EQ(items_.is_enabled(), false);
  ASSERT_TRUE(items_.enable());
  EXPECT_EQ(items_.is_enabled(), true);

  std::ifstream in(agent());
  std::stringstream text;
  text << in.rdbuf();
  plist_t root = nullptr;
  const std::string xml = text.str();
  // The file is parsed back with libplist, so the check compares keys and values rather than exact
  // XML text.
  plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
  ASSERT_NE(root, nullptr);
  char* label = nullptr;
  plist_get_string_val(plist_dict_get_item(root, "Label"), &label);
  EXPECT_STREQ(label, "Tavo");
  std::free(label);
  plist_t args = plist_dict_get_item(root, "ProgramArguments");
  ASSERT_EQ(plist_array_get_size(args), 1u);
  char* program = nullptr;
  plist_get_string_val(plist_array_get_item(args, 0), &program);
  EXPECT_STREQ(program, "/Applications/Tavo.app/Contents/MacOS/Tavo");
  std::free(program);
  uint8_t run_at_load = 0;
  plist_get_bool_val(plist_dict_get_item(root, "RunAtLoad"), &run_at_load);
  EXPECT_EQ(run_at_load, 1);
  plist_free(root);

  struct stat st {};
  ASSERT_EQ(::stat(agent().c_str(), &st), 0);
  // Masking with 07777 keeps every permission bit, so any umask or extra bit would show.
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  // Enabling again renews it; disabling removes it, twice is fine.
  ASSERT_TRUE(items_.enable());
  ASSERT_TRUE(items_.disable());
  ASSERT_TRUE(items_.disable());
  EXPECT_EQ(items_.is_enabled(), false);
  EXPECT_FALSE(fs::exists(agent()));
  // No temporary ".Tavo.plist.<pid>" file survives the writes.
  EXPECT_EQ(fs::directory_iterator(agent().parent_path()), fs::directory_iterator());  // nothing left beside it
  // Five announcements come from set_announcer, two enables and two disables; index 1 is the first
  // enable.
  ASSERT_EQ(announced_.size(), 5u);
  EXPECT_EQ(announced_[1].dump(), R"({"type":"login_items","enabled":true})");
  EXPECT_EQ(announced_.back().dump(), R"({"type":"login_items","enabled":false})");
}

TEST_F(LoginItemsTest, EachOperationFailsOnDemandAndChangesNothing) {
  // A count of 1 fails only the next call, as the successful enable that follows shows.
  recorder_->fail("login_items.enable", 1);
  EXPECT_EQ(items_.enable().error().message, "stand-in failure: login_items.enable");
  EXPECT_FALSE(fs::exists(agent()));
  ASSERT_TRUE(items_.enable());
  recorder_->fail("login_items.disable", 1);
  EXPECT_FALSE(items_.disable());
  // The failed disable left the agent in place.
  EXPECT_TRUE(fs::exists(agent()));
  recorder_->fail("login_items.is_enabled", 1);
  EXPECT_FALSE(items_.is_enabled());

  // A launch-agents path that cannot be a folder.
  ASSERT_TRUE(items_.disable());
  fs::remove_all(home_ / "Library");
  // With Library now a regular file, create_directories fails inside write_agent_file and enable
  // returns an error.
  std::ofstream(home_ / "Library") << "a file";
  EXPECT_FALSE(items_.enable());
}

TEST(RecordingOpener, KeepsWhatWasOpenedAndFailsOnDemand) {
  auto recorder = std::make_shared<Recorder>();
  RecordingOpener opener(recorder);
  std::vector<std::string> announced;
  opener.set_announcer([&](const nlohmann::ordered_json& m) { announced.push_back(m.dump()); });
  ASSERT_TRUE(opener.open_url("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"));
  ASSERT_TRUE(opener.open_path("/tmp/a b.png"));
  recorder->fail("opener.reveal_path", 1);
  EXPECT_EQ(opener.reveal_path("/tmp").error().message, "stand-in failure: opener.reveal_path");
  ASSERT_TRUE(opener.reveal_path("/tmp"));
  EXPECT_EQ(opener.opened(), (std::vector<OpenedItem>{
                                 {"url", "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"},
                                 {"path", "/tmp/a b.png"},
                                 {"reveal", "/tmp"}}));
  EXPECT_EQ(announced.back(),
            R"({"type":"opener","opened":[{"how":"url","target":"x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"},{"how":"path","target":"/tmp/a b.png"},{"how":"reveal","target":"/tmp"}]})");
  // 3 + 150 = 153 entries are opened and only the last 100 are kept. That drops the first three
  // and u0 to u49, so u50 leads.
  for (int i = 0; i < 150; ++i) ASSERT_TRUE(opener.open_url("u" + std::to_string(i)));
  EXPECT_EQ(opener.opened().size(), 100u);
  EXPECT_EQ(opener.opened().front().target, "u50");
}

}  // namespace
}  // namespace tavo
