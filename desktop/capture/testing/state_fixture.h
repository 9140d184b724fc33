#pragma once
// Test-only: an application state over a fresh in-memory history, its
// picture, icon and opened-pictures folders in a temporary folder, and the
// stand-in platform with a manual clock. Helpers seed stored and memory-only
// clips, write sealed picture files and make the history's deletes fail.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/clip_ops.h"
#include "core/database.h"
#include "core/engine.h"
#include "core/testing/history_files.h"
#include "core/vault.h"
#include "desktop/state/app_state.h"
#include "desktop/state/temp_dir_for_tests.h"
#include "desktop/capture/picture_files.h"
#include "desktop/platform/standin/standin_platform.h"

namespace tavo::test_support {

class StateFixture : public ::testing::Test {
 protected:
  static constexpr std::int64_t kNow = ManualClock::kDefaultNow;

  void SetUp() override {
    keys_ = testing::keys_from(5);
    auto connection = Connection::open(":memory:");
    ASSERT_TRUE(connection.has_value());
    auto database = prepare_database(std::move(*connection), keys_);
    ASSERT_TRUE(database.has_value()) << database.error().message();
    auto engine = load_history(std::move(*database), default_settings());
    ASSERT_TRUE(engine.has_value()) << engine.error().message();
    state_ = std::make_shared<AppState>(AppStateInit{
        .config_path = dir_ / "config.json",
        .icons_dir = dir_ / "icons",
        .images_dir = dir_ / "images",
        .opened_pictures_dir = dir_ / "opened-pictures",
        .file_keys = keys_,
        .history_engine = std::move(*engine),
    });
    standin_ = make_standin_platform({.keychain_folder = dir_ / "keychain"});
  }

  AppState& state() { return *state_; }
  ManualClock& clock() { return *standin_.clock; }
  Guarded<Engine>::Locked engine() { return state_->history_engine.lock(); }

  static Clip text_clip(std::string text, std::int64_t used_at = kNow) {
    Clip c;
    c.text = std::move(text);
    c.created_at = used_at;
    c.used_at = used_at;
    return c;
  }

  static Clip picture_clip(std::uint8_t seed, std::int64_t used_at = kNow) {
    Clip c;
    c.image = ImageMeta{};
    c.image->hash.fill(seed);
    c.image->width = 2;
    c.image->height = 2;
    c.image->bytes = 100;
    c.created_at = used_at;
    c.used_at = used_at;
    return c;
  }

  // Stores `clip` as a sealed row and appends it to the list; answers its id.
  std::int64_t store(Clip clip) {
    auto e = engine();
    clip.secret = kNoSecret;
    clip.id = testing::insert_sealed(e->database.connection, keys_, clip);
    return append_clip(*e, std::move(clip)).id;
  }

  // A memory-only secret, as capture keeps one.
  std::int64_t keep(Clip clip, SecretKind kind) {
    auto e = engine();
    clip.id = e->next_temp_id--;
    clip.secret = static_cast<std::uint8_t>(kind);
    return append_clip(*e, std::move(clip)).id;
  }

  bool in_memory(std::int64_t id) {
    auto e = engine();
    for (const Clip& c : e->clips) {
      if (c.id == id) return true;
    }
    return false;
  }

  std::int64_t row_count() {
    auto e = engine();
    return testing::query_int(e->database.connection, "SELECT COUNT(*) FROM clips");
  }

  // Every DELETE on the clip table fails, as on a broken disk.
  void fail_deletes() {
    auto e = engine();
    testing::exec_or_fail(e->database.connection,
                          "CREATE TRIGGER fail_delete BEFORE DELETE ON clips "
                          "BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
  }
  void heal_deletes() {
    auto e = engine();
    testing::exec_or_fail(e->database.connection, "DROP TRIGGER fail_delete");
  }

  // A file with `bytes` at `path`, its folder made as needed.
  static void put_file(const std::filesystem::path& path, std::string_view bytes = "x") {
    std::filesystem::create_directories(path.parent_path());
    write_file(path, bytes);
  }

  // Sorted names of the entries of `folder` (none when it is missing).
  static std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
  }

  TempDir dir_;
  VaultKeys keys_;
  std::shared_ptr<AppState> state_;
  StandinPlatform standin_;
};

}  // namespace tavo::test_support
