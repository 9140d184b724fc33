#pragma once
// Test-only: an application state over a fresh in-memory history, the
// stand-in platform, and a pasteboard watcher whose events, log lines and
// menu-bar refreshes are recorded. The test thread built the main loop, so
// it counts as the main thread and the front application is asked at once.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/state/app_state.h"
#include "desktop/state/temp_dir_for_tests.h"
#include "desktop/capture/watcher.h"
#include "desktop/platform/standin/standin_platform.h"

namespace tavo::testing {

inline constexpr const char* kSafari = "com.apple.safari";  // a listed paste source

inline std::shared_ptr<AppState> make_capture_state(const std::filesystem::path& images_dir,
                                                    Settings settings = default_settings()) {
  auto connection = Connection::open(":memory:");
  EXPECT_TRUE(connection.has_value());
  const VaultKeys keys = fresh_keys();
  auto database = prepare_database(std::move(*connection), keys);
  EXPECT_TRUE(database.has_value());
  auto engine = load_history(std::move(*database), normalize_settings(std::move(settings)));
  EXPECT_TRUE(engine.has_value());
  Config config = config_defaults();
  AppStateInit init{.config_path = images_dir.parent_path() / "config.json",
                    .icons_dir = images_dir.parent_path() / "icons",
                    .images_dir = images_dir,
                    .opened_pictures_dir = images_dir.parent_path() / "opened-pictures",
                    .file_keys = keys,
                    .history_engine = std::move(*engine),
                    .history_saved = true,
                    .config = std::move(config),
                    .policy = {},
                    .found_version = std::nullopt,
                    .move_offer = std::nullopt};
  return std::make_shared<AppState>(std::move(init));
}

// Polls `done` in real time for up to five seconds (for background threads
// that a test drives through the manual clock).
inline bool eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// A pasteboard that lets a test act at the moment the program calls it:
// `on_call` gets the method's name and the type it addresses.
class HookedPasteboard final : public Pasteboard {
 public:
  explicit HookedPasteboard(std::shared_ptr<MemoryPasteboard> inner) : inner_(std::move(inner)) {}
  std::function<void(std::string_view op, std::string_view type)> on_call;

  std::int64_t change_count() override { return hook("change_count", {}), inner_->change_count(); }
  std::optional<std::vector<std::string>> types() override { return hook("types", {}), inner_->types(); }
  std::optional<std::string> string_for_type(std::string_view t) override {
    return hook("string_for_type", t), inner_->string_for_type(t);
  }
  std::optional<Bytes> data_for_type(std::string_view t) override {
    return hook("data_for_type", t), inner_->data_for_type(t);
  }
  std::vector<std::optional<std::string>> item_strings(std::string_view t) override {
    return hook("item_strings", t), inner_->item_strings(t);
  }
  std::int64_t clear() override { return hook("clear", {}), inner_->clear(); }
  bool set_string(std::string_view t, std::string_view text) override {
    return hook("set_string", t), inner_->set_string(t, text);
  }
  bool set_data(std::string_view t, ByteView data) override { return hook("set_data", t), inner_->set_data(t, data); }
  bool write_items(const std::vector<PasteboardItem>& items) override {
    return hook("write_items", {}), inner_->write_items(items);
  }

 private:
  void hook(std::string_view op, std::string_view type) {
    if (on_call) on_call(op, type);
  }
  std::shared_ptr<MemoryPasteboard> inner_;
};

class WatcherTest : public ::testing::Test {
 protected:
  WatcherTest()
      : s_(make_standin_platform({.keychain_folder = tmp_ / "keychain"})),
        state_(make_capture_state(tmp_ / "data" / "images")) {
    s_.workspace->set_frontmost(RunningApp{"Safari", kSafari, 42, ActivationPolicy::Regular});
    watcher_ = make_watcher(s_.platform);
  }

  std::unique_ptr<PasteboardWatcher> make_watcher(Platform platform) {
    WatcherHooks hooks;
    hooks.emit = [this](std::string_view event, const nlohmann::ordered_json& payload) {
      events_.push_back(std::string(event) + " " + payload.dump());
    };
    hooks.refresh_tray_icon = [this] { ++tray_refreshes_; };
    hooks.log = [this](std::string_view line) { logs_.emplace_back(line); };
    return std::make_unique<PasteboardWatcher>(state_, std::move(platform), std::move(hooks));
  }

  // Another application copies `items`; answers the new change count.
  std::int64_t copy(std::vector<PasteboardItem> items) { return s_.pasteboard->copy_from_other_app(std::move(items)); }
  std::int64_t copy_text(std::string_view text) { return s_.pasteboard->copy_text_from_other_app(text); }

  WatchStep step() { return watcher_->step(); }

  // The stand-in's platform with another pasteboard in its place.
  Platform platform_with(std::shared_ptr<Pasteboard> pasteboard) {
    Platform p = s_.platform;
    p.pasteboard = std::move(pasteboard);
    return p;
  }

  std::vector<Clip> clips() { return state_->history_engine.lock()->clips; }
  // The one integer a query of the history database answers.
  std::int64_t query(const std::string& sql) {
    auto engine = state_->history_engine.lock();
    auto stmt = engine->database.connection.prepare_uncached(sql);
    EXPECT_TRUE(stmt.has_value());
    EXPECT_TRUE(stmt->step().value_or(false));
    return stmt->column_int(0).value_or(-1);
  }
  std::int64_t rows() { return query("SELECT COUNT(*) FROM clips"); }
  LastCapture last_capture() { return state_->last_capture.copy(); }

  test_support::TempDir tmp_;
  StandinPlatform s_;
  std::shared_ptr<AppState> state_;
  std::vector<std::string> events_;
  std::vector<std::string> logs_;
  int tray_refreshes_ = 0;
  std::unique_ptr<PasteboardWatcher> watcher_;
};

}  // namespace tavo::testing
