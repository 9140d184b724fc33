// Loading the history into the engine.
#include "core/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "core/clip_ops.h"
#include "core/search/digest.h"
#include "core/testing/history_files.h"

namespace tavo {
namespace {

using testing::exec_or_fail;
using testing::insert_collection;
using testing::insert_sealed;
using testing::query_int;
using testing::TempDir;
using testing::text_clip;

// Loading always uses kKeys, so any field sealed under kOtherKeys fails to open and marks its row
// unreadable.
const VaultKeys kKeys = testing::keys_from(1);
const VaultKeys kOtherKeys = testing::keys_from(2);

// A prepared, empty history on disk; rows are added through `db`, then
// `load()` hands it to load_history.
class LoadHistory : public ::testing::Test {
 protected:
  // Each test gets a fresh file prepared with kKeys. Rows are written through db() before load
  // moves the Database away.
  void SetUp() override {
    auto c = Connection::open(path());
    ASSERT_TRUE(c.has_value());
    auto prepared = prepare_database(std::move(*c), kKeys);
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message();
    db_.emplace(std::move(*prepared));
  }

  std::string path() const { return dir_.file("tavo.db"); }
  Connection& db() { return db_->connection; }

  // load moves db_ into load_history and empties it, so db() must not be called afterwards; checks
  // go through the engine's connection or reopen().
  std::expected<Engine, HistoryError> load(Settings settings = default_settings()) {
    auto r = load_history(std::move(*db_), std::move(settings));
    db_.reset();
    return r;
  }

  // Sets one blob column of a row.
  void set_blob(std::string_view column, std::int64_t id, const Bytes& value) {
    // The column name is spliced into the SQL because identifiers cannot be bound; the id is ?1
    // and the value ?2.
    auto s = db().prepare("UPDATE clips SET " + std::string(column) + " = ?2 WHERE id = ?1");
    ASSERT_TRUE(s.has_value());
    ASSERT_TRUE(s->bind(1, id).bind_blob(2, value).run().has_value());
  }

  // Opens the file afresh for checks after loading.
  Connection reopen() { return testing::open_or_die(path()); }

  TempDir dir_;
  std::optional<Database> db_;
};

TEST_F(LoadHistory, EmptyDatabaseGivesEmptyEngine) {
  auto engine = load();
  ASSERT_TRUE(engine.has_value());
  EXPECT_TRUE(engine->clips.empty());
  EXPECT_TRUE(engine->collections.empty());
  EXPECT_EQ(engine->database.unreadable, 0u);
  EXPECT_FALSE(engine->last_clip.has_value());
  EXPECT_EQ(engine->next_temp_id, -1);
}

TEST_F(LoadHistory, ClipsComeNewestUsedFirstWithEveryField) {
  Clip pic;
  // A width of 4000000000 exceeds int32 but fits uint32; this checks that fit_u32 accepts the
  // whole unsigned range.
  pic.image = ImageMeta{.hash = plain_hash(as_bytes("p")), .width = 4000000000u, .height = 2, .bytes = 3};
  pic.used_at = 50;
  pic.created_at = 10;
  pic.source_app = "Preview";
  // An empty text with a file list, used at 300, is the newest clip and so comes first.
  Clip files = text_clip("", 300);
  files.files = {"/a b/ü.txt", "/c"};
  files.source_bundle = "com.apple.finder";
  Clip full = text_clip("pinned and filed", 200);
  full.pinned = true;
  full.expires_at = 99;
  full.burn_after_paste = true;
  full.created_at = 7;
  const std::int64_t coll = insert_collection(db(), kKeys, "Work", "#00ff00", 1);
  full.collection_id = coll;

  const std::int64_t pic_id = insert_sealed(db(), kKeys, pic);
  const std::int64_t files_id = insert_sealed(db(), kKeys, files);
  // The formatted argument makes the row count as having HTML or RTF, which the loaded clip
  // reports as formatted even though Clip full did not set it.
  const std::int64_t full_id = insert_sealed(db(), kKeys, full, std::nullopt, /*formatted=*/true);
  const std::int64_t tie_a = insert_sealed(db(), kKeys, text_clip("tie a", 100));
  // Both ties have used_at 100. The query orders only by used_at, so their relative order is
  // unspecified, and the check below allows either order.
  const std::int64_t tie_b = insert_sealed(db(), kKeys, text_clip("tie b", 100));

  auto engine = load();
  ASSERT_TRUE(engine.has_value()) << engine.error().message();
  ASSERT_EQ(engine->clips.size(), 5u);
  std::vector<std::int64_t> order;
  for (const Clip& c : engine->clips) order.push_back(c.id);
  EXPECT_EQ(order[0], files_id);
  EXPECT_EQ(order[1], full_id);
  EXPECT_TRUE((order[2] == tie_a && order[3] == tie_b) || (order[2] == tie_b && order[3] == tie_a));
  EXPECT_EQ(order[4], pic_id);

  Clip want_full = full;
  want_full.id = full_id;
  want_full.formatted = true;
  // want_full adds the two fields loading sets, the row id and formatted, then the whole clip is
  // compared.
  EXPECT_EQ(engine->clips[1], want_full);
  EXPECT_EQ(engine->clips[0].files, files.files);
  EXPECT_EQ(engine->clips[0].source_bundle, files.source_bundle);
  // The row had no sealed app, so SourceNames::open leaves source_app absent instead of failing.
  EXPECT_FALSE(engine->clips[0].source_app.has_value());
  EXPECT_EQ(engine->clips[4].image, pic.image);
  EXPECT_EQ(engine->clips[4].text, "");
  EXPECT_EQ(engine->clips[4].source_app, "Preview");
  // A clip added later shares the name the loaded one holds.
  Clip later = text_clip("later", 400);
  later.source_app = "Preview";
  // append_clip names its application through engine->source_names, which loading filled, so both
  // clips share one stored "Preview".
  append_clip(*engine, later);
  EXPECT_TRUE(engine->clips.back().source_app.shares_with(engine->clips[4].source_app));
  ASSERT_EQ(engine->collections.size(), 1u);
  EXPECT_EQ(engine->collections[0], (Collection{.id = coll, .name = "Work", .color = "#00ff00", .position = 1}));
}

TEST_F(LoadHistory, ExpiredClipsAreLoaded) {
  Clip gone = text_clip("expired long ago", 5);
  gone.expires_at = 1;
  insert_sealed(db(), kKeys, gone);
  auto engine = load();
  ASSERT_TRUE(engine.has_value());
  ASSERT_EQ(engine->clips.size(), 1u);
  // Loading does not filter expired clips; this clip expires at 1, so is_alive at time 10 is
  // false.
  EXPECT_FALSE(is_alive(engine->clips[0], 10));
}

TEST_F(LoadHistory, RowsThatDoNotOpenAreDeletedAndCounted) {
  Clip with_source = text_clip("sealed bundle under other key", 10);
  with_source.source_bundle = "com.example";
  Clip with_files = text_clip("", 11);
  with_files.files = {"/x"};
  Clip with_app = text_clip("app", 12);
  with_app.source_app = "App";
  // Going by which field each clip fills, RowKeys lists text, app, bundle, files; each row seals
  // exactly one field under the wrong key.
  const testing::RowKeys bad_bundle{kKeys, kKeys, kOtherKeys, kKeys};
  const testing::RowKeys bad_files{kKeys, kKeys, kKeys, kOtherKeys};
  const testing::RowKeys bad_app{kKeys, kOtherKeys, kKeys, kKeys};
  const testing::RowKeys bad_text{kOtherKeys, kKeys, kKeys, kKeys};
  const std::int64_t a = insert_sealed(db(), kKeys, with_source, bad_bundle);
  const std::int64_t b = insert_sealed(db(), kKeys, with_files, bad_files);
  const std::int64_t c = insert_sealed(db(), kKeys, with_app, bad_app);
  const std::int64_t d = insert_sealed(db(), kKeys, text_clip("text", 13), bad_text);
  // Opens, but not to UTF-8.
  const std::int64_t e = insert_sealed(db(), kKeys, text_clip("becomes invalid", 14));
  // The bytes open under kKeys but are not UTF-8, so open_sealed_text rejects them just as it
  // rejects a wrong key.
  set_blob("text", e, seal(kKeys, FieldKind::ClipText, as_bytes("\xff\xfe")));
  const std::int64_t good = insert_sealed(db(), kKeys, text_clip("good", 1));
  (void)a, (void)b, (void)c, (void)d;

  auto engine = load();
  ASSERT_TRUE(engine.has_value()) << engine.error().message();
  // Rows a to e are counted and deleted, leaving only good in memory and in the file.
  EXPECT_EQ(engine->database.unreadable, 5u);
  ASSERT_EQ(engine->clips.size(), 1u);
  EXPECT_EQ(engine->clips[0].id, good);
  EXPECT_EQ(query_int(engine->database.connection, "SELECT count(*) FROM clips"), 1);
}

TEST_F(LoadHistory, FileListThatIsNotAnArrayOfStringsLoadsWithoutPaths) {
  // In order, these are a bare string, numbers, trailing text, an object, a nested array and
  // non-JSON, and PathListReader rejects each one.
  const char* lists[] = {"\"just a string\"", "[1, 2]", "[\"a\"] x", "{\"a\": \"b\"}", "[[\"a\"]]", "not json"};
  // used_at falls from 100, so clips[i] lines up with lists[i], and spaced, at used 1, comes last.
  std::int64_t used = 100;
  for (const char* list : lists) {
    const std::int64_t id = insert_sealed(db(), kKeys, text_clip(std::string("clip ") + list, used--));
    set_blob("files", id, seal(kKeys, FieldKind::ClipFiles, std::string_view(list)));
  }
  const std::int64_t spaced = insert_sealed(db(), kKeys, text_clip("spaced", 1));
  // Whitespace around the array is accepted; only the two strings are kept.
  set_blob("files", spaced, seal(kKeys, FieldKind::ClipFiles, std::string_view(" \n[\"/a\", \"/b\"]\t ")));

  auto engine = load();
  ASSERT_TRUE(engine.has_value());
  // A file list that does not parse only empties files; it does not make the row unreadable.
  EXPECT_EQ(engine->database.unreadable, 0u);
  ASSERT_EQ(engine->clips.size(), std::size(lists) + 1);
  for (std::size_t i = 0; i < std::size(lists); ++i) EXPECT_TRUE(engine->clips[i].files.empty()) << lists[i];
  EXPECT_EQ(engine->clips.back().files, (std::vector<std::string>{"/a", "/b"}));
}

TEST_F(LoadHistory, WrongStoredValuesFailTheLoadingWithDb) {
  struct Case {
    const char* what;
    const char* sql;  // applied to the one picture row
  };
  // Each case breaks one typed read: a hash of 31 rather than 32 bytes, 4294967296 (one past the
  // uint32 maximum), a negative or NULL height, sealed text stored as TEXT rather than BLOB, and
  // wrongly typed integer, bool or blob columns.
  const Case cases[] = {
      {"31-byte picture hash", "UPDATE clips SET hash = zeroblob(31)"},
      {"width beyond 32 bits", "UPDATE clips SET image_width = 4294967296"},
      {"negative height", "UPDATE clips SET image_height = -1"},
      {"missing height", "UPDATE clips SET image_height = NULL"},
      {"text stored as TEXT", "UPDATE clips SET text = 'plain'"},
      {"used_at as text", "UPDATE clips SET used_at = 'soon'"},
      {"pinned as real", "UPDATE clips SET pinned = 0.5"},
      {"source as integer", "UPDATE clips SET source_app = 5"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case has its own in-memory database, so one case's update never reaches the next case's
    // row.
    auto c = Connection::open(":memory:");
    auto db = prepare_database(std::move(*c), kKeys);
    ASSERT_TRUE(db.has_value());
    Clip pic = text_clip("", 1);
    // The row needs a picture, since hash and height are read only when image_width is present.
    pic.image = ImageMeta{.hash = plain_hash(as_bytes("p")), .width = 1, .height = 1, .bytes = 1};
    insert_sealed(db->connection, kKeys, pic);
    exec_or_fail(db->connection, k.sql);
    auto engine = load_history(std::move(*db), default_settings());
    ASSERT_FALSE(engine.has_value());
    // A type error is not an unreadable row: it fails the whole loading with Db, and nothing is
    // counted.
    EXPECT_EQ(engine.error().kind(), HistoryError::Kind::Db);
  }
}

TEST_F(LoadHistory, HashOfAClipWithoutPictureIsNotRead) {
  insert_sealed(db(), kKeys, text_clip("text", 1));
  // A 1-byte hash would fail the 32-byte check, but read_image runs only when image_width is
  // present, and this row has none.
  exec_or_fail(db(), "UPDATE clips SET hash = x'01'");
  auto engine = load();
  ASSERT_TRUE(engine.has_value());
  EXPECT_EQ(engine->clips.size(), 1u);
}

TEST_F(LoadHistory, CollectionThatDoesNotOpenIsRemovedAndItsClipsLeaveIt) {
  const std::int64_t bad = insert_collection(db(), kOtherKeys, "Lost", "#111111", 1);
  const std::int64_t good = insert_collection(db(), kKeys, "Kept", "#222222", 2);
  Clip in_bad = text_clip("in the lost collection", 20);
  in_bad.collection_id = bad;
  in_bad.pinned = true;
  Clip in_good = text_clip("in the kept collection", 10);
  in_good.collection_id = good;
  insert_sealed(db(), kKeys, in_bad);
  insert_sealed(db(), kKeys, in_good);
  insert_sealed(db(), kKeys, text_clip("unreadable clip", 5), testing::RowKeys{kOtherKeys, kKeys, kKeys, kKeys});

  {
    auto engine = load();
    ASSERT_TRUE(engine.has_value()) << engine.error().message();
    // The clip sealed under kOtherKeys and the "Lost" collection make 2.
    EXPECT_EQ(engine->database.unreadable, 2u);  // one clip row and one collection
    ASSERT_EQ(engine->collections.size(), 1u);
    EXPECT_EQ(engine->collections[0].id, good);
    ASSERT_EQ(engine->clips.size(), 2u);
    // clips[0] is in_bad, at used 20. It loses only its collection; pinned is untouched.
    EXPECT_FALSE(engine->clips[0].collection_id.has_value());
    EXPECT_TRUE(engine->clips[0].pinned);
    EXPECT_EQ(engine->clips[1].collection_id, good);
  }
  // And so it stays at the next start.
  auto engine = open_history(path(), kKeys, default_settings());
  ASSERT_TRUE(engine.has_value());
  EXPECT_EQ(engine->database.unreadable, 0u);
  EXPECT_FALSE(engine->clips[0].collection_id.has_value());
  EXPECT_EQ(engine->collections.size(), 1u);
}

TEST_F(LoadHistory, FailedRemovalOfAnUnreadableCollectionFailsTheLoadingAndChangesNothing) {
  const std::int64_t bad = insert_collection(db(), kOtherKeys, "Lost", "#111111", 1);
  Clip in_bad = text_clip("filed", 20);
  in_bad.collection_id = bad;
  insert_sealed(db(), kKeys, in_bad);
  // With the trigger, remove_collection fails, so loading stops with the trigger's message.
  exec_or_fail(db(), "CREATE TRIGGER keep BEFORE DELETE ON collections BEGIN SELECT RAISE(ABORT, 'no'); END");

  auto engine = load();
  ASSERT_FALSE(engine.has_value());
  EXPECT_EQ(engine.error().message(), "database error: no");
  Connection c = reopen();
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM collections"), 1);
  // The collection and the clip's reference to it both survive in the file: the failed removal
  // left no partial change.
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM clips WHERE collection_id IS NOT NULL"), 1);
}

TEST_F(LoadHistory, FailedDeleteOfUnreadableRowsFailsTheLoading) {
  insert_sealed(db(), kKeys, text_clip("bad", 5), testing::RowKeys{kOtherKeys, kKeys, kKeys, kKeys});
  insert_sealed(db(), kKeys, text_clip("fine", 4));
  // The trigger makes delete_ids fail, so neither clip row is deleted, and the reopened file still
  // has both.
  exec_or_fail(db(), "CREATE TRIGGER keep BEFORE DELETE ON clips BEGIN SELECT RAISE(ABORT, 'held'); END");
  auto engine = load();
  ASSERT_FALSE(engine.has_value());
  EXPECT_EQ(engine.error().kind(), HistoryError::Kind::Db);
  Connection c = reopen();
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM clips"), 2);
}

TEST_F(LoadHistory, SettingsAreNormalised) {
  Settings s = default_settings();
  s.replace_window_secs = 86400;
  s.paste_sources.added = {" Com.Example ", "com.example"};
  auto engine = load(s);
  ASSERT_TRUE(engine.has_value());
  EXPECT_EQ(engine->settings, normalize_settings(s));
  // The engine keeps normalize_settings of what it was given; here a window of 86400 comes out as
  // 3600.
  EXPECT_EQ(engine->settings.replace_window_secs, 3600);
}

TEST(OpenHistory, PathThatCannotBeOpenedFailsWithDb) {
  TempDir dir;
  { std::ofstream(dir.file("file")) << "x"; }
  auto engine = open_history(dir.file("file") + "/tavo.db", kKeys, default_settings());
  ASSERT_FALSE(engine.has_value());
  EXPECT_EQ(engine.error().kind(), HistoryError::Kind::Db);

  // The embedded zero byte is refused by Connection::open, and like the path under a regular file
  // it surfaces as Db.
  auto nul = open_history(dir.file("x") + std::string(1, '\0') + "y", kKeys, default_settings());
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error().kind(), HistoryError::Kind::Db);
}

TEST(OpenHistory, FileThatIsNotADatabaseFailsWithDb) {
  TempDir dir;
  { std::ofstream(dir.file("tavo.db")) << std::string(4096, 'z'); }
  auto engine = open_history(dir.file("tavo.db"), kKeys, default_settings());
  ASSERT_FALSE(engine.has_value());
  EXPECT_EQ(engine.error().kind(), HistoryError::Kind::Db);
  EXPECT_EQ(engine.error().message(), "database error: file is not a database");
}

// A large history comes out exactly as the rows hold it, in the query's
// order, every field set and every digest the one the clip's fields give,
// with the rows that do not open (scattered through the file, each failing
// on another field) removed from the list and the file.
TEST_F(LoadHistory, LargeHistoryLoadsInOrderWithUnreadableRowsRemoved) {
  // 9000 rows, inserted with used_at = i; the text length varies by i % 700, and the other fields
  // are spread by different moduli.
  constexpr int kRows = 9000;
  std::vector<Clip> want;  // newest used first, once reversed
  std::vector<std::int64_t> bad;
  {
    // One transaction keeps the 9000 inserts from each committing separately.
    auto tx = Transaction::begin(db());
    ASSERT_TRUE(tx.has_value());
    for (int i = 0; i < kRows; ++i) {
      Clip clip = text_clip("clip number " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 700), 'x'), i);
      clip.created_at = i - 50;
      if (i % 3 == 0) clip.source_app = "Editor " + std::to_string(i % 5);
      if (i % 4 == 0) clip.source_bundle = "com.example.editor";
      if (i % 7 == 0) clip.pinned = true;
      if (i % 11 == 0) clip.burn_after_paste = true;
      if (i % 13 == 0) clip.expires_at = 100'000 + i;
      if (i % 9 == 0) clip.text += " \u00fcber \u6771\u4eac";
      // Every 1000th row from 7 becomes a file clip with an empty text: 7, 1007, 2007 and so on.
      if (i % 1000 == 7) clip.text.clear(), clip.files = {"/f/" + std::to_string(i), "/g/caf\u00e9"};
      if (i % 1500 == 8) {
        clip.text.clear();
        clip.image = ImageMeta{.hash = plain_hash(as_bytes(std::to_string(i))), .width = 3, .height = 2, .bytes = 99};
      }
      // Rows that do not open: a text, a source name or a file list
      // sealed under another key.
      testing::RowKeys keys{kKeys, kKeys, kKeys, kKeys};
      bool opens = true;
      // Three failing fields: the text at i % 997 == 5; the app at i % 1201 == 9, which sets
      // source_app so there is a sealed app to fail; and the files on the file clips where i %
      // 2000 == 1007, that is 1007, 3007, 5007 and 7007.
      if (i % 997 == 5) keys.text = kOtherKeys, opens = false;
      if (i % 1201 == 9) clip.source_app = "Editor", keys.app = kOtherKeys, opens = false;
      if (i % 1000 == 7 && i % 2000 == 1007) keys.files = kOtherKeys, opens = false;
      // The returned id is stored in clip so that want can be matched to the loaded clips by id.
      clip.id = insert_sealed(db(), kKeys, clip, keys);
      if (opens) {
        want.push_back(std::move(clip));
      } else {
        bad.push_back(clip.id);
      }
    }
    ASSERT_TRUE(tx->commit().has_value());
  }
  // Rows went in oldest used first, and loading reads newest used first, so want is reversed to
  // match.
  std::reverse(want.begin(), want.end());
  // The last row read does not open either.
  exec_or_fail(db(), "UPDATE clips SET text = x'00' WHERE used_at = 0");
  bad.push_back(want.back().id);
  want.pop_back();

  auto engine = load();
  ASSERT_TRUE(engine.has_value()) << engine.error().message();
  EXPECT_EQ(engine->database.unreadable, bad.size());
  ASSERT_EQ(engine->clips.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    const Clip& clip = engine->clips[k];
    ASSERT_EQ(clip.id, want[k].id) << k;
    // Clip equality leaves the digest out, so the digest is checked separately: it must be current
    // and match a fresh make_digest field by field.
    EXPECT_EQ(clip, want[k]) << k;  // every field but the digest
    const ClipDigest made = search::make_digest(clip);
    const ClipDigest& d = clip.digest;
    EXPECT_TRUE(search::digest_current(clip));
    EXPECT_EQ(std::tie(d.stamp, d.text_hash, d.chars, d.repeated, d.starts, d.pairs[0], d.pairs[1], d.app_hash,
                       d.haystack_chars),
              std::tie(made.stamp, made.text_hash, made.chars, made.repeated, made.starts, made.pairs[0],
                       made.pairs[1], made.app_hash, made.haystack_chars))
        << k;
  }
  Connection& c = engine->database.connection;
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM clips"), static_cast<std::int64_t>(want.size()));
  // Every unreadable id is gone from the file, not just from memory.
  for (const std::int64_t id : bad) {
    EXPECT_EQ(query_int(c, "SELECT count(*) FROM clips WHERE id = " + std::to_string(id)), 0) << id;
  }
}

// A wrong value in the last row read fails the whole loading cleanly, after
// thousands of clips were already made.
TEST_F(LoadHistory, WrongValueLateInALargeHistoryFailsTheLoading) {
  {
    auto tx = Transaction::begin(db());
    ASSERT_TRUE(tx.has_value());
    for (int i = 0; i < 9000; ++i) insert_sealed(db(), kKeys, text_clip("clip " + std::to_string(i), i));
    ASSERT_TRUE(tx->commit().has_value());
  }
  // The oldest row is read last.
  exec_or_fail(db(), "UPDATE clips SET pinned = 'yes' WHERE used_at = 0");
  auto engine = load();
  ASSERT_FALSE(engine.has_value());
  EXPECT_EQ(engine.error().kind(), HistoryError::Kind::Db);
  Connection c = reopen();
  // read_clips fails before delete_ids is reached, so the file still holds all 9000 rows.
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM clips"), 9000);
}

}  // namespace
}  // namespace tavo
