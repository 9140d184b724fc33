// Opening "tavo.db": a new file, files from older builds at each schema
// version, the key check, sealing and compaction.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "core/engine.h"
#include "core/testing/history_files.h"

namespace tavo {
namespace {

using testing::exec_or_fail;
using testing::query_int;
using testing::read_file;
using testing::TempDir;

// Two distinct key sets: kOtherKeys only serves the wrong-key cases, where a file sealed with
// kKeys must refuse it.
const VaultKeys kKeys = testing::keys_from(1);
const VaultKeys kOtherKeys = testing::keys_from(2);

// Hashes are compared as hex strings, so a mismatch prints both values in the failure message.
std::string hex_of(const Hash32& h) { return hash_hex(h); }

// ---------------------------------------------------------------------------
// A plain-text history as an older build left it, at schema version `v`.

struct PlainRow {
  std::string text;
  std::optional<std::string> app, bundle;
  std::int64_t used_at;
  bool pinned = false;
  // Only presence matters when the row is written: write_plain_history stores collection id 7
  // whatever value this holds.
  std::optional<std::int64_t> collection;       // v >= 1
  // The row's hash column gets this digest as it is, as the older build stored it, so opening must
  // turn it into the keyed hash.
  std::optional<ImageMeta> image;               // v >= 2 (hash: a plain digest)
  std::vector<std::string> files;               // v >= 3
};

struct PlainHistory {
  std::vector<PlainRow> rows;
  std::vector<std::pair<std::int64_t, std::string>> collections;  // id, name (v >= 1)
  // Texts of clips the older build deleted without secure delete: gone from
  // the table, still readable in the file's free pages.
  std::vector<std::string> deleted;
};

// With no extra rows, used_at falls from row to row (3000, 2000, 1000, 500, 400), so the rows are
// in the newest-first order the engine loads them in. Bulk rows take used_at 100 + i, and their
// 900-character padding makes the file span many pages.
PlainHistory sample_history(int version, int extra_rows = 0) {
  PlainHistory h;
  h.rows.push_back({.text = "SECRET-PLAIN-alpha grocery list", .app = "Notes-PLAIN-APP",
                    .bundle = "com.example.PLAIN-BUNDLE", .used_at = 3000, .pinned = true});
  h.rows.push_back({.text = "SECRET-PLAIN-beta ünïcödé text", .used_at = 2000});
  if (version >= 1) {
    h.collections.push_back({7, "SECRET-PLAIN-collection"});
    h.rows.push_back({.text = "SECRET-PLAIN-gamma filed", .used_at = 1000, .collection = 7});
  }
  if (version >= 2) {
    // The image and file rows both have empty text, and hash is UNIQUE, so their digests must come
    // from something other than the text.
    ImageMeta m{.hash = plain_hash(as_bytes("png bytes")), .width = 640, .height = 480, .bytes = 12345};
    h.rows.push_back({.text = "", .used_at = 500, .image = m});
  }
  if (version >= 3) {
    h.rows.push_back({.text = "", .used_at = 400, .files = {"/Users/x/SECRET-PLAIN-path.txt", "/tmp/b"}});
  }
  for (int i = 0; i < extra_rows; ++i) {
    h.rows.push_back({.text = "SECRET-PLAIN-bulk-" + std::to_string(i) + std::string(900, 'q'), .used_at = 100 + i});
  }
  // Forty deleted texts, each padded with 300 'd's, for the free-space check: write_plain_history
  // inserts and then deletes them.
  for (int i = 0; i < 40; ++i) {
    h.deleted.push_back("DELETED-PLAIN-" + std::to_string(i) + std::string(300, 'd'));
  }
  return h;
}

// Chooses the digest the same way for every row: the image hash, else the files each prefixed by a
// NUL byte (files {"/a", "/b"} hash "\0/a\0/b"), else the text.
Hash32 plain_digest_of(const PlainRow& r) {
  if (r.image) return r.image->hash;
  if (!r.files.empty()) {
    std::string joined;
    for (const auto& f : r.files) joined += std::string(1, '\0') + f;
    return plain_hash(as_bytes(joined));
  }
  return plain_hash(as_bytes(r.text));
}

// Writes the file as an older build would have, leaving its last writes in
// the write-ahead log (no checkpoint on close), as a crash or a kill would.
void write_plain_history(const std::string& path, int version, const PlainHistory& h) {
  Connection c = testing::open_or_die(path);
  // With the checkpoint on close turned off, whatever is still in the write-ahead log when the
  // connection closes stays in the -wal file.
  ASSERT_EQ(sqlite3_db_config(c.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
  // Only clips and its index are created by hand; the vault, rewrite and usage tables are left to
  // the IF NOT EXISTS schema of prepare_database.
  exec_or_fail(c,
               "PRAGMA journal_mode = WAL;"
               "CREATE TABLE clips (id INTEGER PRIMARY KEY, text TEXT NOT NULL, hash BLOB NOT NULL UNIQUE,"
               " source_app TEXT, source_bundle TEXT, created_at INTEGER NOT NULL, used_at INTEGER NOT NULL,"
               " pinned INTEGER NOT NULL DEFAULT 0, expires_at INTEGER,"
               " burn_after_paste INTEGER NOT NULL DEFAULT 0);"
               "CREATE INDEX clips_used_at ON clips (used_at DESC);");
  // Each block repeats one migration's statements, so a file at version v has just the columns
  // that migrations 1 to v add.
  if (version >= 1) {
    exec_or_fail(c,
                 "ALTER TABLE clips ADD COLUMN collection_id INTEGER;"
                 "CREATE TABLE collections (id INTEGER PRIMARY KEY, name TEXT NOT NULL, color TEXT NOT NULL,"
                 " position INTEGER NOT NULL);");
  }
  if (version >= 2) {
    exec_or_fail(c,
                 "ALTER TABLE clips ADD COLUMN image_width INTEGER;"
                 "ALTER TABLE clips ADD COLUMN image_height INTEGER;"
                 "ALTER TABLE clips ADD COLUMN image_bytes INTEGER;");
  }
  if (version >= 3) exec_or_fail(c, "ALTER TABLE clips ADD COLUMN files TEXT;");
  // The stored version decides which migrations prepare_database still runs: for version 2, only
  // migrations 3 and 4.
  exec_or_fail(c, "PRAGMA user_version = " + std::to_string(version));

  // Deleted the way older builds deleted, leaving the text in free space;
  // checkpointed, so the free pages are in the main file.
  exec_or_fail(c, "PRAGMA secure_delete = OFF");
  // Each deleted row needs its own digest because hash is UNIQUE; the digest strings never match a
  // kept row's.
  for (std::size_t i = 0; i < h.deleted.size(); ++i) {
    auto s = c.prepare("INSERT INTO clips (text, hash, created_at, used_at) VALUES (?1, ?2, 1, 1)");
    const Hash32 digest = plain_hash(as_bytes("deleted " + std::to_string(i)));
    ASSERT_TRUE(s->bind_text(1, std::string_view(h.deleted[i])).bind_blob(2, ByteView(digest)).run().has_value());
  }
  exec_or_fail(c, "DELETE FROM clips");
  // The truncating checkpoint moves the freed pages, with the deleted text still in them, into the
  // main file.
  exec_or_fail(c, "PRAGMA wal_checkpoint(TRUNCATE)");

  for (const auto& [id, name] : h.collections) {
    // The position column simply reuses the id.
    auto s = c.prepare("INSERT INTO collections (id, name, color, position) VALUES (?1, ?2, '#ff0000', ?1)");
    ASSERT_TRUE(s->bind(1, id).bind_text(2, std::string_view(name)).run().has_value());
  }
  std::size_t written = 0;
  for (const PlainRow& r : h.rows) {
    // Most rows reach the main file; the last ones stay in the log.
    if (written++ == h.rows.size() * 9 / 10) exec_or_fail(c, "PRAGMA wal_checkpoint(TRUNCATE)");
    auto s = c.prepare(
        "INSERT INTO clips (text, hash, source_app, source_bundle, created_at, used_at, pinned)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?5, ?6)");
    const Hash32 digest = plain_digest_of(r);
    ASSERT_TRUE(s->bind_text(1, std::string_view(r.text))
                    .bind_blob(2, ByteView(digest))
                    .bind_text(3, r.app)
                    .bind_text(4, r.bundle)
                    .bind(5, r.used_at)
                    .bind_bool(6, r.pinned)
                    .run()
                    .has_value());
    // The new row's id targets the follow-up UPDATEs for the columns the INSERT does not name.
    const std::int64_t id = c.last_insert_rowid();
    if (r.collection) {
      // The id is always 7, the one collection sample_history creates.
      ASSERT_TRUE(execute_with_id(c, "UPDATE clips SET collection_id = 7 WHERE id = ?1", id));
    }
    if (r.image) {
      auto u = c.prepare("UPDATE clips SET image_width = ?2, image_height = ?3, image_bytes = ?4 WHERE id = ?1");
      ASSERT_TRUE(u->bind(1, id)
                      .bind(2, std::int64_t{r.image->width})
                      .bind(3, std::int64_t{r.image->height})
                      .bind(4, std::int64_t{r.image->bytes})
                      .run()
                      .has_value());
    }
    if (!r.files.empty()) {
      auto u = c.prepare("UPDATE clips SET files = ?2 WHERE id = ?1");
      // Files are stored as a JSON array of strings.
      ASSERT_TRUE(u->bind(1, id).bind_text(2, std::string_view(nlohmann::json(r.files).dump())).run().has_value());
    }
  }
}

std::vector<std::string> table_names(Connection& c) {
  std::vector<std::string> names;
  // Sorted by name, so comparisons do not depend on creation order.
  auto s = c.prepare_uncached("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name");
  while (*s->step()) names.emplace_back(*s->column_text(0));
  return names;
}

std::vector<std::string> column_names(Connection& c) {
  std::vector<std::string> names;
  // Sorted by cid, so the list follows the table's column order, with added columns last.
  auto s = c.prepare_uncached("SELECT name FROM pragma_table_info('clips') ORDER BY cid");
  while (*s->step()) names.emplace_back(*s->column_text(0));
  return names;
}

// ---------------------------------------------------------------------------

TEST(PrepareDatabase, NewFileEndsMigratedSealedAndCompacted) {
  TempDir dir;
  auto engine = open_history(dir.file("tavo.db"), kKeys, default_settings());
  ASSERT_TRUE(engine.has_value()) << engine.error().message();
  Connection& c = engine->database.connection;
  // 4 is the version after all four migrations.
  EXPECT_EQ(query_int(c, "PRAGMA user_version"), 4);
  // Seven tables: the six from the schema plus collections from migration 1.
  EXPECT_EQ(table_names(c), (std::vector<std::string>{"clips", "collections", "rewrite", "usage", "usage_asked",
                                                       "usage_sent", "vault"}));
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name = 'clips_used_at'"), 1);
  // The first opening of a new file leaves exactly one key check row.
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM vault"), 1);
  // An empty rewrite table means no compaction is still owed.
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM rewrite"), 0);
  EXPECT_EQ(column_names(c),
            (std::vector<std::string>{"id", "text", "hash", "source_app", "source_bundle", "created_at", "used_at",
                                      "pinned", "expires_at", "burn_after_paste", "collection_id", "image_width",
                                      "image_height", "image_bytes", "files", "html", "rtf"}));
  auto mode = c.prepare_uncached("PRAGMA journal_mode");
  ASSERT_TRUE(*mode->step());
  EXPECT_EQ(*mode->column_text(0), "wal");
  EXPECT_EQ(query_int(c, "PRAGMA secure_delete"), 1);
  EXPECT_EQ(query_int(c, "PRAGMA synchronous"), 1);  // NORMAL
  EXPECT_EQ(query_int(c, "PRAGMA journal_size_limit"), 0);
}

TEST(PrepareDatabase, InMemoryHistoryPrepares) {
  auto c = Connection::open(":memory:");
  ASSERT_TRUE(c.has_value());
  auto db = prepare_database(std::move(*c), kKeys);
  ASSERT_TRUE(db.has_value()) << db.error().message();
  auto engine = load_history(std::move(*db), default_settings());
  ASSERT_TRUE(engine.has_value());
  EXPECT_TRUE(engine->clips.empty());
}

class OlderSchema : public ::testing::TestWithParam<int> {};

TEST_P(OlderSchema, PlainHistoryMigratesToFourAndLoadsTheSameClips) {
  const int version = GetParam();
  TempDir dir;
  const std::string path = dir.file("tavo.db");
  const PlainHistory plain = sample_history(version);
  // The file is written at the given version and is opened only afterwards, through the full open
  // path.
  write_plain_history(path, version, plain);

  auto engine = open_history(path, kKeys, default_settings());
  ASSERT_TRUE(engine.has_value()) << engine.error().message();
  EXPECT_EQ(query_int(engine->database.connection, "PRAGMA user_version"), 4);
  EXPECT_EQ(engine->database.unreadable, 0u);
  // Clips are compared by index, which relies on sample_history listing rows newest first.
  ASSERT_EQ(engine->clips.size(), plain.rows.size());
  for (std::size_t i = 0; i < plain.rows.size(); ++i) {
    const PlainRow& want = plain.rows[i];  // written newest first
    const Clip& got = engine->clips[i];
    SCOPED_TRACE(want.text);
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.source_app, want.app);
    EXPECT_EQ(got.source_bundle, want.bundle);
    EXPECT_EQ(got.used_at, want.used_at);
    EXPECT_EQ(got.pinned, want.pinned);
    EXPECT_EQ(got.collection_id, want.collection);
    EXPECT_EQ(got.files, want.files);
    EXPECT_EQ(got.image.has_value(), want.image.has_value());
    if (want.image) {
      // The stored hash became the keyed hash of the plain digest.
      EXPECT_EQ(hex_of(got.image->hash), hex_of(keyed_hash(kKeys, want.image->hash)));
      EXPECT_EQ(got.image->width, want.image->width);
      EXPECT_EQ(got.image->bytes, want.image->bytes);
    }
    // No version from 0 to 3 has html or rtf columns, so no migrated clip is formatted.
    EXPECT_FALSE(got.formatted);
    EXPECT_EQ(got.secret, kNoSecret);
  }
  ASSERT_EQ(engine->collections.size(), plain.collections.size());
  for (std::size_t i = 0; i < plain.collections.size(); ++i) {
    EXPECT_EQ(engine->collections[i].name, plain.collections[i].second);
  }

  // Every hash is keyed now: a text clip's hash is what a new capture of
  // the same text would store.
  auto s = engine->database.connection.prepare_uncached("SELECT hash FROM clips ORDER BY used_at DESC LIMIT 1");
  ASSERT_TRUE(*s->step());
  const Hash32 want = text_hash(kKeys, plain.rows[0].text);
  EXPECT_TRUE(std::ranges::equal(*s->column_blob(0), want));
}

// Versions 0 to 3: each older file needs at least one migration to reach 4.
INSTANTIATE_TEST_SUITE_P(Versions, OlderSchema, ::testing::Values(0, 1, 2, 3));

TEST(Sealing, NoPlainTextLeftInTheFileOrItsLogAfterFirstOpening) {
  TempDir dir;
  const std::string path = dir.file("tavo.db");
  // Enough rows for several sealing batches and overflow pages.
  const PlainHistory plain = sample_history(3, 600);
  write_plain_history(path, 3, plain);
  // These preconditions show that the fixture really puts plain text in all three places, so the
  // later absence checks cannot pass vacuously.
  ASSERT_NE(read_file(path).find("SECRET-PLAIN"), std::string::npos) << "the fixture keeps plain text in the file";
  ASSERT_NE(read_file(path + "-wal").find("SECRET-PLAIN"), std::string::npos) << "and in the log";
  ASSERT_NE(read_file(path).find("DELETED-PLAIN"), std::string::npos) << "and in free space";

  // Scans the main file and the log for pieces of each kind of plain data: texts, app and bundle
  // names, bulk padding and deleted texts.
  const auto assert_clean = [&](const char* when) {
    for (const std::string& file : {path, path + "-wal"}) {
      const std::string bytes = read_file(file);
      for (const char* needle :
           {"SECRET-PLAIN", "PLAIN-APP", "PLAIN-BUNDLE", "grocery", "qqqqqqqqqqqqqqqq", "DELETED-PLAIN", "dddddddddddd"}) {
        EXPECT_EQ(bytes.find(needle), std::string::npos) << needle << " found in " << file << " " << when;
      }
    }
  };
  {
    auto engine = open_history(path, kKeys, default_settings());
    ASSERT_TRUE(engine.has_value()) << engine.error().message();
    EXPECT_EQ(engine->clips.size(), plain.rows.size());
    EXPECT_EQ(query_int(engine->database.connection, "SELECT count(*) FROM rewrite"), 0);
    assert_clean("while open");
  }
  assert_clean("after closing");

  // The sealed file must still open with the same key and give back every clip.
  auto again = open_history(path, kKeys, default_settings());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->clips.size(), plain.rows.size());
  EXPECT_EQ(again->clips.front().text, plain.rows.front().text);
}

TEST(Sealing, PlainFormatsAreSealedToo) {
  TempDir dir;
  const std::string path = dir.file("tavo.db");
  {
    Connection c = testing::open_or_die(path);
    // Written directly at version 4 with plain html and rtf, so no migration runs and only sealing
    // handles these columns.
    exec_or_fail(c,
                 "CREATE TABLE clips (id INTEGER PRIMARY KEY, text TEXT NOT NULL, hash BLOB NOT NULL UNIQUE,"
                 " source_app TEXT, source_bundle TEXT, created_at INTEGER NOT NULL, used_at INTEGER NOT NULL,"
                 " pinned INTEGER NOT NULL DEFAULT 0, expires_at INTEGER, burn_after_paste INTEGER NOT NULL"
                 " DEFAULT 0, collection_id INTEGER, image_width INTEGER, image_height INTEGER,"
                 " image_bytes INTEGER, files TEXT, html BLOB, rtf BLOB);"
                 "CREATE TABLE collections (id INTEGER PRIMARY KEY, name TEXT NOT NULL, color TEXT NOT NULL,"
                 " position INTEGER NOT NULL);"
                 "PRAGMA user_version = 4;"
                 "INSERT INTO clips (text, hash, created_at, used_at, html, rtf)"
                 " VALUES ('x', x'00', 1, 1, '<b>PLAIN-HTML</b>', x'7b5c727466');");
  }
  auto engine = open_history(path, kKeys, default_settings());
  ASSERT_TRUE(engine.has_value()) << engine.error().message();
  ASSERT_EQ(engine->clips.size(), 1u);
  EXPECT_TRUE(engine->clips[0].formatted);
  auto s = engine->database.connection.prepare_uncached("SELECT html, rtf FROM clips");
  ASSERT_TRUE(*s->step());
  // Each format opens only under its own field kind.
  const auto html = open_sealed(kKeys, FieldKind::ClipHtml, *s->column_blob(0));
  const auto rtf = open_sealed(kKeys, FieldKind::ClipRtf, *s->column_blob(1));
  ASSERT_TRUE(html && rtf);
  EXPECT_EQ(std::string(html->begin(), html->end()), "<b>PLAIN-HTML</b>");
  EXPECT_EQ(std::string(rtf->begin(), rtf->end()), "{\\rtf");
  // The main file must no longer hold the HTML text anywhere.
  EXPECT_EQ(read_file(path).find("PLAIN-HTML"), std::string::npos);
}

TEST(Sealing, WrongTypeInAPlainRowFailsAndLeavesTheFilePlain) {
  TempDir dir;
  const std::string path = dir.file("tavo.db");
  write_plain_history(path, 0, sample_history(0));
  {
    Connection c = testing::open_or_die(path);
    // A BLOB in the text column cannot be read as plain text, so sealing fails on it.
    exec_or_fail(c, "INSERT INTO clips (text, hash, created_at, used_at) VALUES (x'4142', x'01', 1, 1)");  // a BLOB text
  }
  auto engine = open_history(path, kKeys, default_settings());
  ASSERT_FALSE(engine.has_value());
  EXPECT_EQ(engine.error().kind(), HistoryError::Kind::Db);

  // Nothing committed: no key check row, and both rows of sample_history(0) still hold plain text;
  // the BLOB row is not counted by the typeof filter.
  Connection c = testing::open_or_die(path);
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM vault"), 0);
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM clips WHERE typeof(text) = 'text'"), 2);  // still plain
}

TEST(KeyCheck, WrongKeyFailsAndChangesNothingOnDisk) {
  TempDir dir;
  const std::string path = dir.file("tavo.db");
  {
    auto engine = open_history(path, kKeys, default_settings());
    ASSERT_TRUE(engine.has_value());
    testing::insert_sealed(engine->database.connection, kKeys, testing::text_clip("kept", 5));
  }
  // The main file's bytes and the directory's entry count are taken after a clean close, to
  // compare against after the failed opening.
  const std::string before = read_file(path);
  const auto files_before = std::distance(std::filesystem::directory_iterator(dir.path()), {});

  auto engine = open_history(path, kOtherKeys, default_settings());
  ASSERT_FALSE(engine.has_value());
  EXPECT_EQ(engine.error().kind(), HistoryError::Kind::WrongKey);
  EXPECT_EQ(engine.error().message(), "the history was encrypted with another key");

  // The refused opening must leave the main file byte-identical and add no file to the directory.
  EXPECT_TRUE(read_file(path) == before) << "tavo.db changed";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), files_before);
  // The right key still opens the untouched file.
  auto right = open_history(path, kKeys, default_settings());
  ASSERT_TRUE(right.has_value());
  ASSERT_EQ(right->clips.size(), 1u);
  EXPECT_EQ(right->clips[0].text, "kept");
}

TEST(KeyCheck, CheckValueOpeningToOtherTextIsWrongKey) {
  struct Case {
    const char* what;
    std::string sql_value;  // replaces check_value
  };
  // Three bad check values: one sealed under the KeyCheck kind with different text, one sealed
  // under another field kind, and 40 bytes, under the 41 bytes of framing any sealed value
  // carries.
  const Bytes other_text = seal(kKeys, FieldKind::KeyCheck, std::string_view("tavo HISTORY"));
  const Bytes other_kind = seal(kKeys, FieldKind::ClipText, std::string_view("tavo history"));
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"other text", other_text}, {"other field kind", other_kind}, {"too short", Bytes(40, 1)}};
  for (const auto& [what, value] : cases) {
    SCOPED_TRACE(what);
    // A fresh in-memory database per case, each starting from a valid check row that the UPDATE
    // then replaces.
    auto c = Connection::open(":memory:");
    auto db = prepare_database(std::move(*c), kKeys);
    ASSERT_TRUE(db.has_value());
    auto s = db->connection.prepare("UPDATE vault SET check_value = ?1");
    ASSERT_TRUE(s->bind_blob(1, value).run().has_value());
    auto check = verify_key(db->connection, kKeys);
    ASSERT_FALSE(check.has_value());
    // Every case is reported as WrongKey, not as a database error.
    EXPECT_EQ(check.error().kind(), HistoryError::Kind::WrongKey);
  }
}

TEST(PrepareDatabase, SecondOpeningChangesNothing) {
  TempDir dir;
  const std::string path = dir.file("tavo.db");
  { ASSERT_TRUE(open_history(path, kKeys, default_settings()).has_value()); }
  const std::string first = read_file(path);
  { ASSERT_TRUE(open_history(path, kKeys, default_settings()).has_value()); }
  // A second opening of a prepared file writes nothing that changes the main file's bytes.
  EXPECT_TRUE(read_file(path) == first);
}

TEST(PrepareDatabase, PendingRewriteIsCarriedOutAtTheNextOpening) {
  TempDir dir;
  const std::string path = dir.file("tavo.db");
  {
    auto engine = open_history(path, kKeys, default_settings());
    ASSERT_TRUE(engine.has_value());
    // Marks a compaction as owed, as an interrupted one would leave it.
    exec_or_fail(engine->database.connection, "INSERT INTO rewrite (pending) VALUES (1)");
  }
  auto c = Connection::open(path);
  auto db = prepare_database(std::move(*c), kKeys);
  ASSERT_TRUE(db.has_value());
  // prepare_database runs finish_rewrite, which clears the flag on success.
  EXPECT_EQ(query_int(db->connection, "SELECT count(*) FROM rewrite"), 0);
}

TEST(PrepareDatabase, CompactionBlockedByAReaderStaysPendingUntilTheNextOpening) {
  TempDir dir;
  const std::string path = dir.file("tavo.db");
  write_plain_history(path, 3, sample_history(3, 100));

  // Another connection holds a snapshot that still reads from the log, so
  // the log cannot be emptied while it lasts.
  Connection reader = testing::open_or_die(path);
  // A deferred BEGIN takes its read snapshot at the first SELECT, which pins the log until COMMIT.
  exec_or_fail(reader, "BEGIN");
  ASSERT_GT(query_int(reader, "SELECT count(*) FROM clips"), 0);
  {
    Connection c = testing::open_or_die(path);
    // Spares the test the full wait for the reader.
    ASSERT_EQ(sqlite3_busy_timeout(c.handle(), 20), SQLITE_OK);
    auto db = prepare_database(std::move(c), kKeys);
    ASSERT_TRUE(db.has_value()) << db.error().message();
    // finish_rewrite's failure is ignored, so the opening succeeds with the flag left set; the
    // vault row shows that sealing itself committed.
    EXPECT_EQ(query_int(db->connection, "SELECT count(*) FROM rewrite"), 1) << "the rewrite is still owed";
    EXPECT_EQ(query_int(db->connection, "SELECT count(*) FROM vault"), 1);
  }
  exec_or_fail(reader, "COMMIT");
  { Connection closed = std::move(reader); }

  // With no reader left, this opening finds the flag and completes the compaction, and the plain
  // and deleted texts disappear from both files.
  auto engine = open_history(path, kKeys, default_settings());
  ASSERT_TRUE(engine.has_value()) << engine.error().message();
  EXPECT_EQ(query_int(engine->database.connection, "SELECT count(*) FROM rewrite"), 0);
  for (const std::string& file : {path, path + "-wal"}) {
    const std::string bytes = read_file(file);
    for (const char* needle : {"SECRET-PLAIN", "DELETED-PLAIN"}) {
      EXPECT_EQ(bytes.find(needle), std::string::npos) << needle << " found in " << file;
    }
  }
}

TEST(PrepareDatabase, NewerVersionIsUsedAsItIs) {
  TempDir dir;
  const std::string path = dir.file("tavo.db");
  {
    auto engine = open_history(path, kKeys, default_settings());
    ASSERT_TRUE(engine.has_value());
    // Version 9 is above kSchemaVersion.
    exec_or_fail(engine->database.connection, "PRAGMA user_version = 9");
  }
  auto engine = open_history(path, kKeys, default_settings());
  ASSERT_TRUE(engine.has_value());
  // The loop runs no migration when the stored version is already past 4, and the version is not
  // lowered.
  EXPECT_EQ(query_int(engine->database.connection, "PRAGMA user_version"), 9);
}

TEST(PrepareDatabase, FailedMigrationRollsBackAndKeepsTheFileAsItWas) {
  TempDir dir;
  const std::string path = dir.file("tavo.db");
  write_plain_history(path, 0, sample_history(0));
  {
    // Migration 1 creates this table without IF NOT EXISTS: it fails.
    Connection c = testing::open_or_die(path);
    // The ALTER in migration 1 succeeds before the CREATE TABLE fails, so the checks below also
    // show the ALTER rolled back.
    exec_or_fail(c, "CREATE TABLE collections (x)");
  }
  auto engine = open_history(path, kKeys, default_settings());
  ASSERT_FALSE(engine.has_value());
  EXPECT_EQ(engine.error().kind(), HistoryError::Kind::Db);
  EXPECT_NE(engine.error().message().find("collections"), std::string::npos);

  Connection c = testing::open_or_die(path);
  EXPECT_EQ(query_int(c, "PRAGMA user_version"), 0);
  // The collection_id column added by the failed migration is gone, and the user version is still
  // 0.
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM pragma_table_info('clips') WHERE name = 'collection_id'"), 0);
  // The failure comes before the key check, so sealing never started.
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM vault"), 0);
}

TEST(DeleteIds, RemovesRowsInOneTransactionOrNone) {
  auto c = Connection::open(":memory:");
  auto db = prepare_database(std::move(*c), kKeys);
  ASSERT_TRUE(db.has_value());
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 4; ++i) {
    ids.push_back(testing::insert_sealed(db->connection, kKeys, testing::text_clip("t" + std::to_string(i), i)));
  }
  // 424242 matches no row: the DELETE removes nothing and raises no error, so 4 rows become 3.
  const std::vector<std::int64_t> first = {ids[0], 424242};  // a missing id is no error
  ASSERT_TRUE(delete_ids(*db, first).has_value());
  EXPECT_EQ(query_int(db->connection, "SELECT count(*) FROM clips"), 3);

  // The trigger refuses the third deletion in the list, after ids[1] and ids[2] were already
  // deleted inside the same transaction.
  exec_or_fail(db->connection,
               "CREATE TRIGGER keep_last BEFORE DELETE ON clips WHEN old.id = " + std::to_string(ids[3]) +
                   " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const std::vector<std::int64_t> rest = {ids[1], ids[2], ids[3]};
  auto r = delete_ids(*db, rest);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "database error: refused");
  // Still 3: the two deletes before the refusal were rolled back with the rest.
  EXPECT_EQ(query_int(db->connection, "SELECT count(*) FROM clips"), 3);
  // autocommit is back on, so the failure left no transaction open on the connection.
  EXPECT_TRUE(db->connection.autocommit());
}

}  // namespace
}  // namespace tavo
