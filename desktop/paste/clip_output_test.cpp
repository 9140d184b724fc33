#include "desktop/paste/clip_output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/database.h"
#include "core/engine.h"
#include "core/vault.h"
#include "desktop/state/temp_dir_for_tests.h"
#include "desktop/capture/picture_files.h"
#include "desktop/capture/testing/test_png.h"
#include "desktop/capture/watcher_reading.h"
#include "desktop/platform/standin/standin_platform.h"

namespace tavo {
namespace {

constexpr std::int64_t kNow = 1'700'000'000'000;

class ClipOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The keychain folder lives in the temporary folder, so each test starts with fresh keys.
    s_ = make_standin_platform(StandinOptions{.keychain_folder = dir_.path() / "keychain"});
    s_.clock->set_now(kNow);
    auto connection = Connection::open(":memory:");
    ASSERT_TRUE(connection.has_value());
    auto database = prepare_database(std::move(*connection), fresh_keys());
    ASSERT_TRUE(database.has_value());
    auto engine = load_history(std::move(*database), default_settings());
    ASSERT_TRUE(engine.has_value());
    state_ = std::make_shared<AppState>(AppStateInit{.images_dir = dir_.path() / "images",
                                                     .file_keys = fresh_keys(),
                                                     .history_engine = std::move(*engine)});
  }

  // A clip held in memory only (no row needed for what these tests do).
  std::int64_t add(Clip clip) {
    auto engine = state_->history_engine.lock();
    // next_temp_id counts down, so clips added here never collide with database row ids.
    clip.id = engine->next_temp_id--;
    // used_at is set 1000 ms before kNow, so a successful paste shows up as used_at == kNow.
    clip.created_at = clip.used_at = kNow - 1000;
    engine->clips.push_back(clip);
    return clip.id;
  }

  std::expected<void, std::string> put(std::int64_t id) {
    return put_clip(*state_, s_.platform, id, UseContext{}, false);
  }

  std::int64_t used_at(std::int64_t id) {
    auto engine = state_->history_engine.lock();
    for (const Clip& c : engine->clips) {
      if (c.id == id) return c.used_at;
    }
    // -1 means the clip is no longer in memory.
    return -1;
  }

  test_support::TempDir dir_;
  StandinPlatform s_;
  std::shared_ptr<AppState> state_;
};

TEST_F(ClipOutputTest, PictureGoesOutAsPngAndTiffOrIsReportedMissing) {
  // A 3×2 picture whose pixels vary with x and y, encoded as PNG.
  const Bytes png = test_png::rgba(3, 2, [](std::uint32_t x, std::uint32_t y) {
    return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 80), static_cast<std::uint8_t>(y * 90), 7, 255};
  });
  const Hash32 hash = content_hash(state_->file_keys, png);
  // Saved under its keyed content hash, where read_picture looks for it.
  ASSERT_TRUE(save_picture_files(state_->images_dir, state_->file_keys, hash, png, std::nullopt).has_value());
  Clip picture;
  picture.image = ImageMeta{hash, 3, 2, static_cast<std::uint32_t>(png.size())};
  const std::int64_t id = add(picture);

  ASSERT_TRUE(put(id).has_value());
  EXPECT_EQ(s_.pasteboard->types(),
            (std::vector<std::string>{std::string(kPasteboardPng), std::string(kPasteboardTiff)}));
  EXPECT_EQ(s_.pasteboard->data_for_type(kPasteboardPng), png);
  // The pasteboard's change count was stored as the program's own write.
  EXPECT_EQ(state_->own_write_count.load(), s_.pasteboard->change_count());
  EXPECT_EQ(used_at(id), kNow);

  // Gone from disk: nothing is written and the clip is not marked used.
  std::filesystem::remove_all(state_->images_dir);
  // The clock moves on, so a wrongful mark would show as kNow + 1000 instead of kNow.
  s_.clock->advance(1000);
  const std::int64_t count = s_.pasteboard->change_count();
  EXPECT_EQ(put(id), std::unexpected(std::string("the picture is missing")));
  // An unchanged change count shows that the pasteboard was not even cleared.
  EXPECT_EQ(s_.pasteboard->change_count(), count);
  EXPECT_EQ(used_at(id), kNow);
}

TEST_F(ClipOutputTest, FilesThatStillExistGoOutOneItemEach) {
  const std::filesystem::path here = dir_.path() / "a file.txt";
  std::ofstream(here) << "x";
  Clip files;
  // The paths are an existing file, a missing one, and a network path that is kept without being
  // checked.
  files.files = {here.string(), (dir_.path() / "gone.txt").string(), "/net/server/share/doc.txt"};
  const std::int64_t id = add(files);

  ASSERT_TRUE(put(id).has_value());
  const auto urls = s_.pasteboard->item_strings(kPasteboardFileUrl);
  ASSERT_EQ(urls.size(), 2u);
  // The space in the file name goes out as %20.
  EXPECT_EQ(urls[0], "file://" + dir_.path().string() + "/a%20file.txt");
  EXPECT_EQ(urls[1], "file:///net/server/share/doc.txt");
  EXPECT_EQ(state_->own_write_count.load(), s_.pasteboard->change_count());

  Clip lost;
  lost.files = {(dir_.path() / "gone.txt").string()};
  // When every path is missing, the paste fails with the files error.
  EXPECT_EQ(put(add(lost)), std::unexpected(std::string("the files are gone")));
}

TEST_F(ClipOutputTest, FileFlagsTrustNetworkPathsAndFollowLinks) {
  const std::filesystem::path target = dir_.path() / "t";
  std::ofstream(target) << "x";
  std::filesystem::create_symlink(target, dir_.path() / "live");
  std::filesystem::create_symlink(dir_.path() / "nothing", dir_.path() / "dangling");
  const std::vector<std::string> paths = {(dir_.path() / "live").string(), (dir_.path() / "dangling").string(),
                                          "/Network/x", "relative/path", ""};
  // The live link, /Network/x, the relative path and the empty string are all expected as true;
  // only the dangling link is false.
  EXPECT_EQ(file_exists_flags(paths), (std::vector<bool>{true, false, true, true, true}));
}

TEST_F(ClipOutputTest, CombinedWriteKeepsTheTextWhenALaterMarkFails) {
  // Stored rows: the first goes after one paste, the second cannot be marked.
  std::vector<std::int64_t> ids;
  {
    auto engine = state_->history_engine.lock();
    Connection& db = engine->database.connection;
    for (const char* text : {"first", "second"}) {
      auto stmt = db.prepare_uncached(
          "INSERT INTO clips (text, hash, created_at, used_at) VALUES (?1, ?2, 1, 1)");
      const Bytes sealed = seal(engine->database.keys, FieldKind::ClipText, std::string_view(text));
      const Hash32 hash = text_hash(engine->database.keys, text);
      stmt->bind_blob(1, ByteView(sealed)).bind_blob(2, ByteView(hash));
      ASSERT_TRUE(stmt->run().has_value());
      Clip c;
      c.id = db.last_insert_rowid();
      c.text = text;
      // Only the first clip is deleted after one paste, so marking it needs no UPDATE.
      c.burn_after_paste = ids.empty();
      engine->clips.push_back(c);
      ids.push_back(c.id);
    }
    // Every UPDATE on clips aborts, so marking the second clip fails after the first is already
    // gone.
    ASSERT_TRUE(db.execute_batch("CREATE TRIGGER no_update BEFORE UPDATE ON clips BEGIN "
                                 "SELECT RAISE(ABORT, 'injected failure'); END")
                    .has_value());
  }
  const auto put = put_combined(*state_, s_.platform, ids, UseContext{});
  ASSERT_FALSE(put.has_value());
  // The database failure surfaces as the command's error text.
  EXPECT_NE(put.error().find("database error: "), std::string::npos);
  // The first clip is gone for good; its text must not be lost with it.
  EXPECT_EQ(s_.pasteboard->string_for_type(kPasteboardString), "first\nsecond");
  // One clip is left: the second, which could not be marked.
  EXPECT_EQ(state_->history_engine.lock()->clips.size(), 1u);
}

TEST(FileUrl, EncodesWhatAFileUrlCannotHoldAsIs) {
  // "é" becomes two encoded UTF-8 bytes, and the space and '#' are encoded too.
  EXPECT_EQ(file_url_of("/Users/me/Résumé #1.pdf"), "file:///Users/me/R%C3%A9sum%C3%A9%20%231.pdf");
  // '%' and '?' are encoded, so the path cannot be read back as an escape or a query.
  EXPECT_EQ(file_url_of("/a/b%c?d"), "file:///a/b%25c%3Fd");
  // What the program writes, its own watcher reads back unchanged.
  for (const char* path : {"/Users/me/Résumé #1.pdf", "/a/b%c?d", "/tmp/a;b=c&d"}) {
    // Round trip through the watcher's own parser.
    EXPECT_EQ(file_url_path(file_url_of(path)), path) << path;
  }
}

}  // namespace
}  // namespace tavo
