/*
 * Gives each UI test a full application handle over in-memory state with no real windows or disk
 * history. The constructor points HOME at a temporary folder first, so the data folder and
 * platform land under it. It then builds and registers the AppState and swaps the window and
 * native-window services into the platform before copying that platform into the UiApp. Shell
 * emits, activation policies and hook calls all go through one mutex-guarded list in call order.
 * Tests read that list back by kind. The destructor drops queued main-loop work, then restores
 * HOME.
 */
#pragma once
// Test-only: a HOME of its own with the data folder made, the stand-in
// platform built under it (windows included), a registered AppState over an
// in-memory history, a shell that records its events and activation
// policies, and the UiApp handle whose hooks record what they are asked to
// do. Not thread-safe apart from the recordings.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/database.h"
#include "core/engine.h"
#include "desktop/state/app_context.h"
#include "desktop/state/app_state.h"
#include "desktop/app/embedded_pages.h"
#include "desktop/state/temp_dir_for_tests.h"
#include "desktop/ui/ui_app.h"
#include "desktop/app/run.h"
#include "desktop/platform/standin/standin_native_windows.h"
#include "desktop/platform/standin/standin_platform.h"
#include "desktop/platform/standin/standin_windows.h"

namespace tavo::test_support {

// One recorded call of a hook.
struct HookCall {
  std::string what;  // "emit", "emit_to", "policy", "open", "prune", "update_check"
  // The call's arguments as text: the event and the payload's JSON dump for emits, "regular" or
  // "accessory" for policies, the interval in seconds for update checks, the address for opens,
  // and empty for prune.
  std::string detail;
  bool operator==(const HookCall&) const = default;
};

// A shell that only records what the program sends through it.
class RecordingShell final : public Shell {
 public:
  // Every recorded call is handed to `record` as a kind and a detail, which the fixture stores
  // with its hook calls.
  explicit RecordingShell(std::function<void(std::string, std::string)> record) : record_(std::move(record)) {}
  const std::string& invoke_key() const override { return key_; }
  void register_scheme(std::string, SchemeHandler) override {}
  void set_page_handler(SchemeHandler) override {}
  void set_permission_check(PermissionCheck) override {}
  void set_invoke_handler(InvokeHandler) override {}
  void set_setup_hook(SetupHook) override {}
  void set_app_info(std::string, std::string) override {}
  // Always answers as the primary instance, so no second-launch path is taken.
  std::expected<InstanceRole, PlatformError> claim_single_instance(std::string_view,
                                                                   std::function<void(SecondLaunch)>) override {
    return InstanceRole::kPrimary;
  }
  // Returns 0 at once without calling the event callback, so no run events ever reach the code
  // under test.
  std::expected<int, PlatformError> run(std::function<void(RunEvent)>) override { return 0; }
  std::expected<void, PlatformError> set_activation_policy(ActivationPolicy policy) override {
    // Any policy other than Regular is recorded as "accessory".
    record_("policy", policy == ActivationPolicy::Regular ? "regular" : "accessory");
    return {};
  }
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    record_("emit", std::string(event) + " " + payload.dump());
  }
  void emit_to(std::string_view window, std::string_view event, const nlohmann::ordered_json& payload) override {
    record_("emit_to", std::string(window) + " " + std::string(event) + " " + payload.dump());
  }

 private:
  std::function<void(std::string, std::string)> record_;
  std::string key_ = "test-key";
};

class UiFixture : public ::testing::Test {
 protected:
  UiFixture() {
    if (const char* home = std::getenv("HOME")) old_home_ = home;
    ::setenv("HOME", home_.path().c_str(), 1);
    std::filesystem::create_directories(data_dir());
    s_ = make_standin_platform();
    // Pins the clock to kNow, so clip expiry in the tests is measured against that fixed time.
    s_.clock->set_now(kNow);
    state_ = make_state(config_defaults());
    // Registering the state is what lets app_.state() return it rather than panic.
    registry_->manage(state_);
    windows_ = std::make_shared<StandinWindowService>(s_.recorder, s_.main_loop, "http://tavo.localhost/");
    s_.platform.windows = windows_;
    // The native windows share the recorder, main loop and window service, so their records and
    // violations follow the same windows.
    native_ = std::make_shared<StandinNativeWindows>(s_.recorder, s_.main_loop, windows_, s_.screens);
    s_.platform.native_windows = native_;
    app_.registry = registry_;
    // Copied only after windows_ and native_ were put into s_.platform; copying earlier would
    // leave the handle without these two services.
    app_.platform = s_.platform;
    // Emits and policies are recorded through hook, so they share one ordered list with the hook
    // calls.
    app_.shell = std::make_shared<RecordingShell>([this](std::string what, std::string detail) {
      hook(std::move(what), std::move(detail));
    });
    app_.context = std::make_shared<const AppContext>(generated_context(embedded_page_table()));
    app_.hooks.open_address = [this](std::string_view address) { hook("open", std::string(address)); };
    app_.hooks.prune_files = [this] { hook("prune", ""); };
    // reveal_file is left empty here.
    app_.hooks.maybe_check_for_update = [this](std::int64_t secs) { hook("update_check", std::to_string(secs)); };
  }

  ~UiFixture() override {
    // Queued closures hold a copy of the app handle and may call this fixture's hooks, so they are
    // dropped before the fixture goes away.
    s_.main_loop->discard_pending();
    if (old_home_) {
      ::setenv("HOME", old_home_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

  // Opens an in-memory database with fresh keys and loads its history using the config's capture
  // settings. The file paths point nowhere, so a test that reaches the disk through them finds
  // nothing there.
  static std::shared_ptr<AppState> make_state(Config config) {
    auto connection = Connection::open(":memory:");
    EXPECT_TRUE(connection.has_value());
    auto database = prepare_database(std::move(*connection), fresh_keys());
    EXPECT_TRUE(database.has_value());
    auto engine = load_history(std::move(*database), config.capture);
    EXPECT_TRUE(engine.has_value());
    AppStateInit init{.config_path = "/nonexistent/config.json",
                      .icons_dir = "/nonexistent/icons",
                      .images_dir = "/nonexistent/images",
                      .opened_pictures_dir = "/nonexistent/opened-pictures",
                      .file_keys = fresh_keys(),
                      .history_engine = std::move(*engine),
                      .history_saved = true,
                      .config = std::move(config)};
    return std::make_shared<AppState>(std::move(init));
  }

  // The hidden panel, built from the context's entry as setup builds it.
  void make_panel_window() {
    // No theme is passed, so the panel follows the system appearance.
    ASSERT_TRUE(windows_->create(window_spec_of(*app_.context->window("popup"), std::nullopt)));
  }

  std::filesystem::path data_dir() const { return home_ / "Library/Application Support/ch.delmora.tavo"; }

  // Hooks and shell calls may arrive from worker threads, hence the lock.
  void hook(std::string what, std::string detail) {
    std::lock_guard lock(hooks_mutex_);
    calls_.push_back({std::move(what), std::move(detail)});
  }
  // Returns a copy, so callers read it without holding the lock.
  std::vector<HookCall> hook_calls() {
    std::lock_guard lock(hooks_mutex_);
    return calls_;
  }
  // Details of one kind only, in recording order.
  std::vector<std::string> hook_details(std::string_view what) {
    std::lock_guard lock(hooks_mutex_);
    std::vector<std::string> out;
    for (const auto& c : calls_) {
      if (c.what == what) out.push_back(c.detail);
    }
    return out;
  }
  void clear_hooks() {
    std::lock_guard lock(hooks_mutex_);
    calls_.clear();
  }

  // In milliseconds, the unit the clock's now_ms reports.
  static constexpr std::int64_t kNow = 1'700'000'000'000;

  // Empty when HOME was unset; the destructor then unsets it again.
  std::optional<std::string> old_home_;
  // Declared before s_ and the state, so the temporary HOME is built before them and destroyed
  // after them.
  TempDir home_;
  StandinPlatform s_;
  std::shared_ptr<StateRegistry> registry_ = std::make_shared<StateRegistry>();
  std::shared_ptr<AppState> state_;
  std::shared_ptr<StandinWindowService> windows_;
  std::shared_ptr<StandinNativeWindows> native_;
  UiApp app_;
  std::mutex hooks_mutex_;
  std::vector<HookCall> calls_;
};

}  // namespace tavo::test_support
