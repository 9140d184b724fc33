#pragma once
// Test-only: the commands' fixture over an AppState whose configuration
// file, picture folders and opened-pictures folder lie in the test's HOME,
// so commands that write files can succeed (the plain fixture's paths lie
// under "/nonexistent"). Also sends task commands and waits for their
// answer. Not thread-safe apart from the answers.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/commands/command_fixture_for_tests.h"

namespace tavo::test_support {

class DiskStateFixture : public CommandFixture {
 protected:
  DiskStateFixture() {
    std::filesystem::create_directories(images_dir());
    state_ = make_disk_state(config_defaults());
    registry_ = std::make_shared<StateRegistry>();
    registry_->manage(state_);
    app_.registry = registry_;
    command_app_ = CommandApp{state_, s_.platform, std::make_shared<const UiApp>(app_)};
  }

  std::shared_ptr<AppState> make_disk_state(Config config) {
    auto connection = Connection::open(":memory:");
    EXPECT_TRUE(connection.has_value());
    auto database = prepare_database(std::move(*connection), fresh_keys());
    EXPECT_TRUE(database.has_value());
    auto engine = load_history(std::move(*database), normalize_settings(config.capture));
    EXPECT_TRUE(engine.has_value());
    AppStateInit init{.config_path = config_path(),
                      .icons_dir = data_dir() / "icons",
                      .images_dir = images_dir(),
                      .opened_pictures_dir = opened_dir(),
                      .file_keys = fresh_keys(),
                      .history_engine = std::move(*engine),
                      .history_saved = true,
                      .config = std::move(config)};
    return std::make_shared<AppState>(std::move(init));
  }

  std::filesystem::path config_path() const { return data_dir() / "config.json"; }
  std::filesystem::path images_dir() const { return data_dir() / "images"; }
  std::filesystem::path cache_dir() const { return home_ / "Library/Caches/ch.delmora.tavo"; }
  std::filesystem::path opened_dir() const { return cache_dir() / "opened-pictures"; }

  // A task command's one answer, once the runtime has run it.
  Reply call_task(std::string name, Json args) {
    auto replies = std::make_shared<std::vector<Reply>>();
    auto mutex = std::make_shared<std::mutex>();
    Request r;
    r.name = std::move(name);
    r.args = std::move(args);
    r.window = "settings";
    r.responder = Responder([replies, mutex](Reply reply) {
      std::lock_guard lock(*mutex);
      replies->push_back(std::move(reply));
    });
    EXPECT_TRUE(invoke_handler(command_app_, r));
    EXPECT_TRUE(s_.tasks->wait_idle());
    std::lock_guard lock(*mutex);
    EXPECT_EQ(replies->size(), 1u);
    return replies->empty() ? Reply{false, "\"no answer\""} : replies->front();
  }
};

}  // namespace tavo::test_support
