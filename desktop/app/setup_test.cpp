#include "desktop/app/setup.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "core/testing/history_files.h"
#include "desktop/state/context.h"
#include "desktop/state/history_key.h"
#include "desktop/state/temp_dir_for_tests.h"
#include "desktop/capture/picture_files.h"
#include "desktop/platform/standin/standin_platform.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// A fixed time, so the aside folder is named "unreadable-" followed by exactly this number.
constexpr std::int64_t kNow = 1'712'345'678'901;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  // Only the permission bits are kept. A failed stat leaves the zeroed struct, so a missing path
  // reads as mode 0.
  return st.st_mode & 07777;
}

// A HOME of its own and the stand-in platform built under it.
class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The previous HOME is kept so TearDown can put it back, or unset it if there was none.
    if (const char* home = std::getenv("HOME")) old_home_ = home;
    use_home(tmp_.path());
  }
  void TearDown() override {
    if (old_home_) ::setenv("HOME", old_home_->c_str(), 1);
    else ::unsetenv("HOME");
  }

  void use_home(const fs::path& home) {
    ::setenv("HOME", home.c_str(), 1);
    // The platform is rebuilt whenever HOME changes, and the fixed time is set on the new clock.
    s_ = make_standin_platform();
    s_.clock->set_now(kNow);
  }

  fs::path data() const { return tmp_ / "Library/Application Support/ch.delmora.tavo"; }
  fs::path cache() const { return tmp_ / "Library/Caches/ch.delmora.tavo"; }

  std::expected<SetupFirstHalf, StartupFailure> run() {
    return setup_folders_and_history(s_.platform, {.process_hooks = false});
  }

  // The texts of the data folder's log lines, without their times.
  std::vector<std::string> log_texts() const {
    std::vector<std::string> texts;
    std::istringstream in(read_file(data() / "tavo.log"));
    // The first 20 characters hold the time and are cut off, and a shorter line is kept whole.
    for (std::string line; std::getline(in, line);) texts.push_back(line.size() > 20 ? line.substr(20) : line);
    return texts;
  }

  HistoryKey stored_key() {
    auto item = s_.keychain->copy_password(history_key_query(kAppIdentifier));
    HistoryKey key{};
    // A stored item of the wrong length counts as missing and fails the test.
    if (item && item->size() == key.size()) std::copy(item->begin(), item->end(), key.begin());
    else ADD_FAILURE() << "no key in the Keychain";
    return key;
  }

  // A history on disk made under another key, with picture and icon folders.
  void make_foreign_history() {
    fs::create_directories(data() / "images");
    fs::create_directories(data() / "icons");
    write_file(data() / "images" / "picture.png", "sealed picture");
    write_file(data() / "icons" / "icon.png", "sealed icon");
    // Keys other than the stored ones make a database that the stored key cannot open.
    auto engine = open_history((data() / "tavo.db").string(), testing::keys_from(7), default_settings());
    ASSERT_TRUE(engine.has_value());
  }

  TempDir tmp_;
  std::optional<std::string> old_home_;
  StandinPlatform s_;
};

TEST_F(SetupTest, FirstStartMakesTheFoldersTheKeyAndAnEmptyHistoryWithoutALogLine) {
  auto first = run();
  ASSERT_TRUE(first.has_value()) << first.error().message;
  EXPECT_EQ(first->data_dir, data());
  EXPECT_EQ(first->cache_dir, cache());
  EXPECT_EQ(first->config_path, data() / "config.json");
  EXPECT_EQ(first->config, read_config(data() / "config.json"));  // the defaults, migrated
  EXPECT_FALSE(first->crashed);
  // The data folder is made readable and writable only by its owner.
  EXPECT_EQ(mode_of(data()), 0700u);
  EXPECT_TRUE(fs::exists(data() / "tavo.db"));
  EXPECT_FALSE(fs::exists(data() / "config.json"));  // nothing written back
  EXPECT_FALSE(fs::exists(data() / "tavo.log"));

  const OpenedHistory& h = first->history;
  EXPECT_TRUE(h.saved);
  EXPECT_TRUE(h.engine.clips.empty());
  EXPECT_EQ(h.images_dir, data() / "images");
  EXPECT_EQ(h.icons_dir, data() / "icons");
  // The file keys are derived from the key setup stored, and the database uses the same ones.
  EXPECT_EQ(h.file_keys, derive_vault_keys(stored_key()));
  EXPECT_EQ(h.engine.database.keys, h.file_keys);

  // The next start opens the same history with the same key.
  first = std::unexpected(StartupFailure{});  // closes the file
  // A second run must find the existing file and open it with the same stored key, still logging
  // nothing.
  auto second = run();
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(second->history.saved);
  EXPECT_EQ(second->history.file_keys, derive_vault_keys(stored_key()));
  EXPECT_FALSE(fs::exists(data() / "tavo.log"));
}

TEST_F(SetupTest, TheCrashMarkerIsRemovedAndReportedOnce) {
  fs::create_directories(data());
  write_file(data() / "crashed", "");
  auto first = run();
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->crashed);
  EXPECT_FALSE(fs::exists(data() / "crashed"));
  first = std::unexpected(StartupFailure{});
  // The first run removed the marker, so the second reports no crash.
  EXPECT_FALSE(run()->crashed);
}

TEST_F(SetupTest, AHistoryUnderAnotherKeyIsSetAsideWholeAndANewOneMade) {
  make_foreign_history();
  auto first = run();
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->history.saved);
  // There is exactly one log line, because the new history opens without trouble once the old one
  // is set aside.
  EXPECT_EQ(log_texts(), std::vector<std::string>{"the history does not open with the key: it is set aside"});

  const fs::path aside = data() / ("unreadable-" + std::to_string(kNow));
  // The picture and icon folders move with the database, and none are left in the data folder.
  EXPECT_EQ(read_file(aside / "images" / "picture.png"), "sealed picture");
  EXPECT_EQ(read_file(aside / "icons" / "icon.png"), "sealed icon");
  EXPECT_FALSE(fs::exists(data() / "images"));
  EXPECT_FALSE(fs::exists(data() / "icons"));
  // The old history still opens with its own key; the new one with the stored key.
  EXPECT_TRUE(open_history((aside / "tavo.db").string(), testing::keys_from(7), default_settings()).has_value());
  first = std::unexpected(StartupFailure{});
  EXPECT_TRUE(open_history((data() / "tavo.db").string(), derive_vault_keys(stored_key()), default_settings()));
}

TEST_F(SetupTest, AnAsideFolderOfTheSameNumberLeavesEverythingInPlaceAndTheHistoryInMemory) {
  make_foreign_history();
  // A folder with the name the clock would give, holding a file, so setting the history aside must
  // fail.
  const fs::path aside = data() / ("unreadable-" + std::to_string(kNow));
  fs::create_directories(aside);
  write_file(aside / "earlier", "x");

  auto first = run();
  ASSERT_TRUE(first.has_value());
  // Nothing moved, so the history on disk is kept and the run goes on with an in-memory history
  // whose pictures live under the cache folder.
  EXPECT_FALSE(first->history.saved);
  EXPECT_EQ(log_texts(), (std::vector<std::string>{"the history does not open with the key: it is set aside",
                                                   "could not set the history aside: File exists (os error 17)"}));
  EXPECT_TRUE(fs::exists(data() / "tavo.db"));
  EXPECT_EQ(read_file(data() / "images" / "picture.png"), "sealed picture");
  // The aside folder still holds only the earlier file.
  EXPECT_EQ(std::distance(fs::directory_iterator(aside), fs::directory_iterator()), 1);
  EXPECT_EQ(first->history.images_dir, cache() / "unsaved" / "images");
}

TEST_F(SetupTest, WithoutAKeyTheHistoryLivesInMemoryAndItsPicturesUnderUnsaved) {
  // The next Keychain read fails as if user interaction were not allowed, so no key is available.
  s_.keychain->fail_next(KeychainOp::Copy, kErrSecInteractionNotAllowed);
  // A file left from an earlier unsaved run, to show the unsaved folder is emptied at start.
  write_file((fs::create_directories(cache() / "unsaved" / "images"), cache() / "unsaved" / "images" / "old"), "x");

  auto first = run();
  ASSERT_TRUE(first.has_value());
  const OpenedHistory& h = first->history;
  EXPECT_FALSE(h.saved);
  EXPECT_EQ(log_texts(),
            std::vector<std::string>{"the history key is not available: Keychain: User interaction is not allowed."});
  EXPECT_FALSE(fs::exists(cache() / "unsaved"));  // emptied, and nothing made yet
  EXPECT_EQ(h.images_dir, cache() / "unsaved" / "images");
  EXPECT_EQ(h.icons_dir, cache() / "unsaved" / "icons");
  // In memory, the file keys differ from the database's keys.
  EXPECT_NE(h.file_keys, h.engine.database.keys);
  EXPECT_FALSE(fs::exists(data() / "tavo.db"));

  // The fallback works as a history, and its keys are new every run.
  auto again = open_unsaved_history(cache() / "unsaved", first->config);
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(again->file_keys, h.file_keys);
}

TEST_F(SetupTest, AHistoryThatDoesNotOpenForAnotherReasonFallsBackToMemory) {
  // Opening fails for a reason other than the key, so the path must not be set aside.
  fs::create_directories(data() / "tavo.db");  // a folder where the file should be
  auto first = run();
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(first->history.saved);
  const auto texts = log_texts();
  ASSERT_EQ(texts.size(), 1u);
  // Only the start of the message is fixed; the rest comes from the failed open.
  EXPECT_TRUE(texts[0].starts_with("the history does not open: ")) << texts[0];
  EXPECT_TRUE(fs::is_directory(data() / "tavo.db"));  // nothing set aside
}

TEST_F(SetupTest, DroppedEntriesAndOldPlainPicturesAreCountedInTheLog) {
  ASSERT_TRUE(run().has_value());
  const VaultKeys keys = derive_vault_keys(stored_key());
  {
    // A direct connection to the file the first run made, used to plant rows the second run must
    // handle.
    Connection c = testing::open_or_die((data() / "tavo.db").string());
    const VaultKeys other = testing::keys_from(9);
    testing::insert_sealed(c, keys, testing::text_clip("kept", 1));
    // One of this row's keys differs from the stored ones, so the row does not open.
    testing::insert_sealed(c, keys, testing::text_clip("lost", 2), testing::RowKeys{other, keys, keys, keys});
    // Eight bytes of a sealed text damaged on the disk.
    const std::int64_t damaged = testing::insert_sealed(c, keys, testing::text_clip("damaged", 3));
    Bytes sealed;
    {
      auto read = c.prepare("SELECT text FROM clips WHERE id = ?1");
      read->bind(1, damaged);
      ASSERT_TRUE(*read->step());
      const ByteView text = *read->column_blob(0);
      sealed.assign(text.begin(), text.end());
    }
    // Eight bytes inside the sealed blob are flipped. at() throws if the blob is shorter than 38
    // bytes.
    for (std::size_t i = 30; i < 38; ++i) sealed.at(i) ^= 0x5A;
    auto write = c.prepare("UPDATE clips SET text = ?2 WHERE id = ?1");
    write->bind(1, damaged).bind_blob(2, sealed);
    ASSERT_TRUE(write->run());
  }
  const std::string stem(64, 'e');
  fs::create_directories(data() / "images");
  // The signature alone, under a 64-digit name, is enough to count as an old plain picture.
  write_file(data() / "images" / (stem + ".png"), std::string("\x89PNG\r\n\x1a\n", 8));

  auto second = run();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->history.engine.clips.size(), 1u);
  // They are gone from the file, and the log says so.
  EXPECT_EQ(log_texts(), (std::vector<std::string>{"2 stored entries do not open and were deleted",
                                                   "sealed 1 pictures and icons from before encryption"}));
  // The dropped rows are deleted from the file itself, not only left out of memory.
  EXPECT_EQ(testing::query_int(second->history.engine.database.connection, "SELECT count(*) FROM clips"), 1);
  EXPECT_FALSE(fs::exists(data() / "images" / (stem + ".png")));
}

TEST_F(SetupTest, FoldersThatCannotBeMadeOrResolvedStopTheStart) {
  write_file(tmp_ / "file", "x");
  // HOME lies under a regular file, so the data folder cannot be made.
  use_home(tmp_ / "file" / "home");
  auto blocked = run();
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().message, "Not a directory (os error 20)");

  use_home(tmp_.path());
  // Each path lookup is made to fail in turn, and each must stop the start with the injected
  // message.
  for (const char* op : {"paths.data_dir", "paths.config_dir", "paths.cache_dir"}) {
    s_.recorder->fail(op, 1);
    auto failed = run();
    ASSERT_FALSE(failed.has_value()) << op;
    EXPECT_EQ(failed.error().message, injected_failure(op));
  }
}

TEST_F(SetupTest, TheFailureAlertNamesTheErrorAndTheDataFolder) {
  fs::create_directories(data());
  // The data folder exists, so the alert can name it and the failure is logged there.
  show_startup_failure(s_.platform, "disk full");
  ASSERT_EQ(s_.alerts->shown().size(), 1u);
  const ShownAlert shown = s_.alerts->shown()[0];
  EXPECT_EQ(shown.message, "Tavo can\u2019t start");
  EXPECT_EQ(shown.informative, "disk full\n\nTavo keeps its history in " + data().string() +
                                   ". Make sure this folder can be written to and the disk isn\u2019t full, "
                                   "then open Tavo again.");
  EXPECT_EQ(shown.buttons, std::vector<std::string>{"OK"});
  EXPECT_EQ(log_texts(), std::vector<std::string>{"start-up failed: disk full"});
  // Showing the alert must break none of the recorder's rules.
  EXPECT_TRUE(s_.recorder->violations().empty());

  // When the data folder cannot be resolved, the alert falls back to generic wording.
  s_.recorder->fail("paths.data_dir");
  show_startup_failure(s_.platform, "no home");
  EXPECT_EQ(s_.alerts->shown().back().informative,
            "no home\n\nTavo keeps its history in its data folder. Make sure this folder can be written to and "
            "the disk isn\u2019t full, then open Tavo again.");
  EXPECT_EQ(log_texts().size(), 1u);  // nothing logged without the folder
}

// Prints each alert, so the parent of a death test can read it.
class PrintingAlerts final : public Alerts {
 public:
  // Writes to stderr, which the death test matches against. Only the first button, or nothing, is
  // printed.
  bool show_alert(std::string_view message, std::string_view informative,
                  const std::vector<std::string>& buttons) override {
    std::fprintf(stderr, "ALERT[%.*s][%.*s][%s]\n", static_cast<int>(message.size()), message.data(),
                 static_cast<int>(informative.size()), informative.data(), buttons.empty() ? "" : buttons[0].c_str());
    return true;
  }
};

using SetupDeathTest = SetupTest;

TEST_F(SetupDeathTest, AFatalFailureShowsTheAlertAndEndsWithStatusOne) {
  // The stand-in runs threads of its own: the child starts afresh.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A regular file where a folder must be, so the child's setup fails.
  write_file(tmp_ / "file", "x");
  const fs::path home = tmp_ / "file" / "home";
  // The child exits with status zero only if setup succeeds or fail_startup returns. The
  // expectation needs status one and the printed alert with the error and the data folder path.
  EXPECT_EXIT(
      {
        ::setenv("HOME", home.c_str(), 1);
        StandinPlatform s = make_standin_platform();
        Platform platform = s.platform;
        platform.alerts = std::make_shared<PrintingAlerts>();
        auto first = setup_folders_and_history(platform, {.process_hooks = false});
        if (!first) fail_startup(platform, first.error().message);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1),
      "ALERT\\[Tavo can.+t start\\]\\[Not a directory \\(os error 20\\)\n\nTavo keeps its history in "
      ".*/file/home/Library/Application Support/ch.delmora.tavo\\. Make sure .*\\]\\[OK\\]");
}

}  // namespace
}  // namespace tavo
