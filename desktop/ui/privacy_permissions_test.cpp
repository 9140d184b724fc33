/*
 * These tests drive the permission flow through a UiFixture. On the first request for a kind,
 * ask_permission prompts and records that with a marker file in the data folder; on later requests
 * it opens the matching settings pane instead, and granted permissions do neither. The answer
 * carries both states, read after the request. create_marker is checked for the file's mode and
 * size, for succeeding once, for refusing path-like names and for one winner among racing threads.
 * startup_checks is checked to prompt for accessibility once, and to open the settings window
 * before that prompt when the main shortcut could not be registered.
 */
#include "desktop/ui/privacy_permissions.h"

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "desktop/ui/hotkeys.h"
#include "desktop/ui/shortcut.h"
#include "desktop/ui/ui_fixture_for_tests.h"

namespace tavo {
namespace {

using test_support::UiFixture;

// Adds nothing to UiFixture; the tests use its app_, the recording services in s_, data_dir() and
// the hook log.
class PermissionsTest : public UiFixture {};

// The first kPaste request prompts and writes "asked-accessibility" but opens no pane. The second
// finds the marker, skips the prompt and opens kAccessibilityPane. Neither request touches the
// input-monitoring prompt or marker.
TEST_F(PermissionsTest, TheAccessibilityPromptShowsOnceThenThePaneOpens) {
  EXPECT_EQ(ask_permission(app_, PermissionKind::kPaste), (PermissionStates{false, false}));
  EXPECT_EQ(s_.permissions->accessibility_prompts(), 1);
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "asked-accessibility"));
  EXPECT_TRUE(hook_details("open").empty());

  EXPECT_EQ(ask_permission(app_, PermissionKind::kPaste), (PermissionStates{false, false}));
  EXPECT_EQ(s_.permissions->accessibility_prompts(), 1);
  EXPECT_EQ(hook_details("open"), std::vector<std::string>{std::string(kAccessibilityPane)});
  EXPECT_EQ(s_.permissions->input_monitoring_prompts(), 0);
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "asked-input-monitoring"));
}

// This mirrors the accessibility test for kKeys, with the "asked-input-monitoring" marker and
// kInputMonitoringPane.
TEST_F(PermissionsTest, TheInputMonitoringPromptShowsOnceThenThePaneOpens) {
  ask_permission(app_, PermissionKind::kKeys);
  EXPECT_EQ(s_.permissions->input_monitoring_prompts(), 1);
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "asked-input-monitoring"));
  ask_permission(app_, PermissionKind::kKeys);
  EXPECT_EQ(s_.permissions->input_monitoring_prompts(), 1);
  EXPECT_EQ(hook_details("open"), std::vector<std::string>{std::string(kInputMonitoringPane)});
  EXPECT_EQ(s_.permissions->accessibility_prompts(), 0);
}

// With both permissions granted there is no prompt, no hook call of any kind and no marker, so the
// marker records a prompt that was shown, not a request that was made.
TEST_F(PermissionsTest, GrantedPermissionsShowAndOpenNothing) {
  s_.permissions->set_accessibility(true);
  s_.permissions->set_input_monitoring(true);
  EXPECT_EQ(ask_permission(app_, PermissionKind::kPaste), (PermissionStates{true, true}));
  EXPECT_EQ(ask_permission(app_, PermissionKind::kKeys), (PermissionStates{true, true}));
  EXPECT_EQ(s_.permissions->accessibility_prompts() + s_.permissions->input_monitoring_prompts(), 0);
  EXPECT_TRUE(hook_calls().empty());
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "asked-accessibility"));
}

// The second answer reports accessibility as granted because it was set between the calls, so the
// states are read at request time rather than kept from the first request.
TEST_F(PermissionsTest, TheAnswerReadsTheStatesAfterTheRequest) {
  s_.permissions->set_input_monitoring(true);
  EXPECT_EQ(ask_permission(app_, PermissionKind::kPaste), (PermissionStates{false, true}));
  s_.permissions->set_accessibility(true);  // the user agreed meanwhile
  EXPECT_EQ(ask_permission(app_, PermissionKind::kPaste), (PermissionStates{true, true}));
  // The first field of PermissionStates is written as "paste" and the second as "keys", which
  // match accessibility and input monitoring in the requests above.
  EXPECT_EQ(permissions_json({true, false}).dump(), R"({"paste":true,"keys":false})");
}

// A plain file in place of the data folder makes the marker unwritable. Each kind then goes
// straight to its pane, in request order, and nothing is prompted.
TEST_F(PermissionsTest, AnUnwritableDataFolderNeverPromptsAndOpensThePane) {
  std::filesystem::remove_all(data_dir());
  test_support::write_file(data_dir(), "a file where the folder should be");
  ask_permission(app_, PermissionKind::kPaste);
  ask_permission(app_, PermissionKind::kKeys);
  EXPECT_EQ(s_.permissions->accessibility_prompts() + s_.permissions->input_monitoring_prompts(), 0);
  EXPECT_EQ(hook_details("open"),
            (std::vector<std::string>{std::string(kAccessibilityPane), std::string(kInputMonitoringPane)}));

  ::unsetenv("HOME");  // nothing to resolve at all
  // With HOME unset there is no data folder to resolve, and create_marker reports false instead of
  // creating anything.
  EXPECT_FALSE(create_marker(*s_.paths, kAskedAccessibility));
}

TEST_F(PermissionsTest, AMarkerIsCreatedEmptyOnceAndOnlyAsAPlainName) {
  // Fixing the umask at 022 makes the expected mode 0644 independent of the runner's umask; the
  // old mask is restored right after.
  const mode_t mask = ::umask(022);
  EXPECT_TRUE(create_marker(*s_.paths, kAskedAccessibility));
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat((data_dir() / "asked-accessibility").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_size, 0);
  // A second create on an existing marker returns false, which is what tells callers that the
  // prompt was already shown.
  EXPECT_FALSE(create_marker(*s_.paths, kAskedAccessibility));

  for (std::string_view bad : {"", ".", "..", "../escape", "a/b"}) {
    EXPECT_FALSE(create_marker(*s_.paths, bad)) << bad;
  }
  EXPECT_FALSE(std::filesystem::exists(data_dir().parent_path() / "escape"));
}

// Eight threads race to create the same marker and an atomic counter tallies the successes.
// Exactly one must succeed, so creation has to be exclusive and not a separate check followed by a
// create.
TEST_F(PermissionsTest, OfConcurrentFirstRequestsOnlyOneCreatesTheMarker) {
  std::atomic<int> created{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] { created += create_marker(*s_.paths, kAskedInputMonitoring) ? 1 : 0; });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(created.load(), 1);
}

// The first start prompts without opening settings, and the second sees the marker and stays
// quiet. After access is granted and the marker removed, a third start neither prompts nor writes
// a new marker.
TEST_F(PermissionsTest, TheFirstStartPromptsForAccessibilityOnceAndLaterStartsDoNot) {
  startup_checks(app_);
  EXPECT_EQ(s_.permissions->accessibility_prompts(), 1);
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "asked-accessibility"));
  EXPECT_FALSE(windows_->exists("settings"));
  startup_checks(app_);  // the next start
  EXPECT_EQ(s_.permissions->accessibility_prompts(), 1);
  EXPECT_TRUE(hook_details("open").empty());

  s_.permissions->set_accessibility(true);
  std::filesystem::remove(data_dir() / "asked-accessibility");
  startup_checks(app_);
  EXPECT_EQ(s_.permissions->accessibility_prompts(), 1);
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "asked-accessibility"));
}

// Setup's steps are replayed by hand. The taken shortcut makes registration fail and log, and that
// result sets open_settings_at_start. The recorder is cleared so that only startup_checks' calls
// are ordered.
TEST_F(PermissionsTest, AHistoryShortcutTakenByAnotherAppOpensSettingsBeforeThePrompt) {
  make_panel_window();
  const Config config = state_->config.copy();
  s_.hotkeys->take_by_other_app(parse_shortcut(config.hotkey).value());
  // Setup: the main shortcut is not held, so the settings open at start.
  const bool held = register_hotkeys_at_start(app_.platform, config);
  EXPECT_FALSE(held);
  EXPECT_NE(test_support::read_file(data_dir() / "tavo.log").find(" could not register hotkey Super+Alt+KeyX\n"),
            std::string::npos);
  state_->start_state.lock()->open_settings_at_start = !held;
  s_.recorder->clear_calls();

  startup_checks(app_);
  ASSERT_TRUE(windows_->exists("settings"));
  EXPECT_EQ(windows_->info("settings")->page, "settings.html#general");
  EXPECT_EQ(s_.permissions->accessibility_prompts(), 1);
  std::vector<std::string> order;
  for (const auto& call : s_.recorder->calls()) {
    // Only window creation and the prompting trust check are kept, so other recorded calls cannot
    // disturb the order being checked.
    if (call.op == "windows.create" || (call.op == "permissions.accessibility_trusted" && call.detail == "prompt")) {
      order.push_back(call.op);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"windows.create", "permissions.accessibility_trusted"}));
}

// Only the exact lowercase names match; "Paste" and the empty text give nullopt.
TEST(PermissionKindTest, OnlyTheTwoNamesAreKinds) {
  EXPECT_EQ(permission_kind("paste"), PermissionKind::kPaste);
  EXPECT_EQ(permission_kind("keys"), PermissionKind::kKeys);
  EXPECT_EQ(permission_kind("Paste"), std::nullopt);
  EXPECT_EQ(permission_kind(""), std::nullopt);
}

}  // namespace
}  // namespace tavo
