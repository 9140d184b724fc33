/*
 * Exercises the SQLite wrapper that the history is built on. It covers how a Connection opens and
 * closes, the statement cache kept per connection and keyed by SQL text, the typed column reads
 * and deferred bind errors of Statement, the one-parameter rule of execute_with_id, and
 * Transaction rollback. Each test opens its own in-memory or TempDir database, so tests share no
 * state. Several tests depend on order: a Statement can be reused only after the earlier one with
 * the same text has gone out of scope, and close is refused while a statement is mid-step.
 */
#include "core/database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "core/testing/history_files.h"

namespace tavo {
namespace {

using testing::exec_or_fail;
using testing::query_int;
using testing::TempDir;

TEST(Connection, RefusesPathWithEmbeddedZeroByte) {
  TempDir dir;
  // The std::string built with an explicit length of 2 keeps the zero byte; a plain literal would
  // end the text at it, and the path would become an ordinary ".../a".
  const std::string path = dir.file("a") + std::string("\0b", 2);
  auto c = Connection::open(path);
  ASSERT_FALSE(c.has_value());
  // Shows that open rejects the name itself: if the name were passed to SQLite, the file "a" would
  // be created.
  EXPECT_FALSE(std::filesystem::exists(dir.file("a")));  // SQLite would have cut the name here
  // Converting the DbError into a HistoryError gives Kind::Db, which is the kind callers of
  // open_history see.
  EXPECT_EQ(HistoryError(c.error()).kind(), HistoryError::Kind::Db);
}

TEST(Connection, PathUnderRegularFileFailsWithDbError) {
  TempDir dir;
  std::ofstream(dir.file("plain")) << "x";
  // A regular file cannot serve as a directory, so SQLite itself fails; the test checks only that
  // a non-OK code and a message come back, not which code.
  auto c = Connection::open(dir.file("plain") + "/tavo.db");
  ASSERT_FALSE(c.has_value());
  EXPECT_NE(c.error().code, SQLITE_OK);
  EXPECT_FALSE(c.error().message.empty());
}

TEST(Connection, OpensUriNamesAndMemory) {
  TempDir dir;
  // With the "file:" prefix and mode=rwc, the name is read as a URI: the database is created at
  // the path part, which the next check confirms.
  auto uri = Connection::open("file:" + dir.file("u.db") + "?mode=rwc");
  ASSERT_TRUE(uri.has_value()) << uri.error().message;
  exec_or_fail(*uri, "CREATE TABLE t (x)");
  EXPECT_TRUE(std::filesystem::exists(dir.file("u.db")));

  auto mem = Connection::open(":memory:");
  ASSERT_TRUE(mem.has_value());
  exec_or_fail(*mem, "CREATE TABLE t (x)");
}

TEST(Connection, StatementCacheReusesBySqlTextAndHoldsSixteen) {
  auto c = testing::open_or_die(":memory:");
  exec_or_fail(c, "CREATE TABLE t (x INTEGER)");
  for (int i = 0; i < 3; ++i) {
    auto s = c.prepare("INSERT INTO t (x) VALUES (?1)");
    ASSERT_TRUE(s.has_value());
    // Each Statement is destroyed at the end of the loop body, so the next prepare of the same
    // text reuses it, and the cache ends with one entry.
    ASSERT_TRUE(s->bind(1, std::int64_t{i}).run().has_value());
  }
  EXPECT_EQ(c.cached_statements(), 1u);
  for (int i = 0; i < 40; ++i) {
    auto s = c.prepare("SELECT " + std::to_string(i));
    ASSERT_TRUE(s.has_value());
  }
  // The 1 INSERT text plus 40 distinct SELECT texts come to 41 entries; the cache stops at
  // kStatementCacheSize instead of growing.
  EXPECT_EQ(c.cached_statements(), kStatementCacheSize);
}

TEST(Connection, TwoLiveStatementsWithSameSqlDoNotShareAHandle) {
  auto c = testing::open_or_die(":memory:");
  exec_or_fail(c, "CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1), (2)");
  auto a = c.prepare("SELECT x FROM t ORDER BY x");
  // While a is still live, this prepare must not hand out a's handle. If it did, the steps below
  // would advance a single cursor, and b would read 2, not 1.
  auto b = c.prepare("SELECT x FROM t ORDER BY x");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(*a->step());
  ASSERT_TRUE(*a->step());
  ASSERT_TRUE(*b->step());
  EXPECT_EQ(*a->column_int(0), 2);
  EXPECT_EQ(*b->column_int(0), 1);
}

TEST(Connection, ReusedStatementStartsWithoutOldBindings) {
  auto c = testing::open_or_die(":memory:");
  exec_or_fail(c, "CREATE TABLE t (x)");
  {
    auto s = c.prepare("INSERT INTO t (x) VALUES (?1)");
    ASSERT_TRUE(s->bind(1, std::int64_t{7}).run().has_value());
  }
  auto s = c.prepare("INSERT INTO t (x) VALUES (?1)");
  // The statement from the cache is reused, yet its old binding of 7 has been cleared, so ?1 binds
  // as NULL.
  ASSERT_TRUE(s->run().has_value());  // unbound: NULL, not the 7 of last time
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM t WHERE x IS NULL"), 1);
}

TEST(Connection, RefusesMoreThanOneStatementInOneText) {
  auto c = testing::open_or_die(":memory:");
  exec_or_fail(c, "CREATE TABLE t (x)");
  // Text holding two statements is refused outright, so the DROP never runs. A trailing semicolon
  // followed by whitespace counts as one statement, and the check on sqlite_schema confirms that t
  // survives.
  EXPECT_FALSE(c.prepare("INSERT INTO t VALUES (1); DROP TABLE t").has_value());
  EXPECT_TRUE(c.prepare("INSERT INTO t VALUES (1);  ").has_value());
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM sqlite_schema WHERE name = 't'"), 1);
}

TEST(Statement, ColumnReadsCheckTheStoredType) {
  auto c = testing::open_or_die(":memory:");
  exec_or_fail(c,
               "CREATE TABLE t (i INTEGER, t TEXT, b BLOB, n, r REAL, bad TEXT);"
               "INSERT INTO t VALUES (5, '5', x'05', NULL, 1.5, CAST(x'ff' AS TEXT))");
  auto s = c.prepare_uncached("SELECT i, t, b, n, r, bad FROM t");
  ASSERT_TRUE(*s->step());

  EXPECT_EQ(*s->column_int(0), 5);
  EXPECT_EQ(*s->column_text(1), "5");
  EXPECT_EQ(s->column_blob(2)->size(), 1u);
  // NULL read through the optional accessors is an empty optional, not an error; the plain
  // accessors below fail on the same NULL.
  EXPECT_FALSE(s->column_optional_int(3)->has_value());
  EXPECT_FALSE(s->column_optional_blob(3)->has_value());

  // SQLite would convert each of these silently.
  struct Case { const char* what; bool failed; };
  // Each read runs while the array is built. This is a list rather than one EXPECT per line so
  // that a failing case is named by its label.
  const Case cases[] = {
      {"text as int", !s->column_int(1).has_value()},
      {"blob as int", !s->column_int(2).has_value()},
      {"real as int", !s->column_int(4).has_value()},
      {"int as text", !s->column_text(0).has_value()},
      {"blob as text", !s->column_text(2).has_value()},
      {"text as blob", !s->column_blob(1).has_value()},
      {"null as int", !s->column_int(3).has_value()},
      {"null as blob", !s->column_blob(3).has_value()},
      {"invalid UTF-8 as text", !s->column_text(5).has_value()},
  };
  for (const Case& k : cases) EXPECT_TRUE(k.failed) << k.what;
  EXPECT_EQ(s->column_int(1).error().code, SQLITE_MISMATCH);
  // The mismatch message names the column in parentheses; column 1 is called t, hence "(t)".
  EXPECT_NE(s->column_int(1).error().message.find("(t)"), std::string::npos);
}

TEST(Statement, EmptyBlobStaysABlob) {
  auto c = testing::open_or_die(":memory:");
  exec_or_fail(c, "CREATE TABLE t (b)");
  // A default ByteView is stored as a zero-length blob, not NULL, so typeof reports 'blob' and
  // column_blob succeeds with an empty value.
  ASSERT_TRUE(c.prepare("INSERT INTO t VALUES (?1)")->bind_blob(1, ByteView{}).run().has_value());
  EXPECT_EQ(query_int(c, "SELECT typeof(b) = 'blob' FROM t"), 1);
  auto s = c.prepare_uncached("SELECT b FROM t");
  ASSERT_TRUE(*s->step());
  ASSERT_TRUE(s->column_blob(0).has_value());
  EXPECT_TRUE(s->column_blob(0)->empty());
}

TEST(Statement, FailedBindIsReportedByStep) {
  auto c = testing::open_or_die(":memory:");
  exec_or_fail(c, "CREATE TABLE t (x)");
  auto s = c.prepare("INSERT INTO t VALUES (?1)");
  // Index 2 is out of range for a one-parameter statement. The error is held through the chained
  // bind(1) and surfaces from run as SQLITE_RANGE, and nothing is inserted.
  auto r = s->bind(2, std::int64_t{1}).bind(1, std::int64_t{1}).run();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, SQLITE_RANGE);
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM t"), 0);
}

TEST(ExecuteWithId, RunsOneParameterStatementAndCountsChanges) {
  auto c = testing::open_or_die(":memory:");
  exec_or_fail(c, "CREATE TABLE t (id INTEGER PRIMARY KEY); INSERT INTO t VALUES (1), (2), (3)");
  // The result is the change count: ids 2 and 3 match, giving 2; an id that matches nothing gives
  // 0 rather than an error.
  auto r = execute_with_id(c, "DELETE FROM t WHERE id >= ?1", 2);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 2u);
  EXPECT_EQ(*execute_with_id(c, "DELETE FROM t WHERE id = ?1", 99), 0u);
}

TEST(ExecuteWithId, OtherParameterCountsFailWithoutRunning) {
  auto c = testing::open_or_die(":memory:");
  exec_or_fail(c, "CREATE TABLE t (id INTEGER PRIMARY KEY); INSERT INTO t VALUES (1), (2)");
  EXPECT_FALSE(execute_with_id(c, "DELETE FROM t", 1).has_value());
  // SQL with zero or two parameters is refused before it runs, so both rows are still there
  // afterwards.
  EXPECT_FALSE(execute_with_id(c, "DELETE FROM t WHERE id = ?1 OR id = ?2", 1).has_value());
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM t"), 2);
  const HistoryError e = execute_with_id(c, "DELETE FROM t", 1).error();
  EXPECT_EQ(e.kind(), HistoryError::Kind::Db);
}

TEST(ExecuteWithId, SqliteFailureCarriesSqliteMessage) {
  auto c = testing::open_or_die(":memory:");
  exec_or_fail(c,
               "CREATE TABLE t (id INTEGER PRIMARY KEY);"
               "CREATE TRIGGER no_delete BEFORE DELETE ON t BEGIN SELECT RAISE(ABORT, 'kept by trigger'); END;"
               "INSERT INTO t VALUES (1)");
  auto r = execute_with_id(c, "DELETE FROM t WHERE id = ?1", 1);
  ASSERT_FALSE(r.has_value());
  // The RAISE text from the trigger reaches HistoryError::message behind the "database error: "
  // prefix.
  EXPECT_EQ(HistoryError(r.error()).message(), "database error: kept by trigger");
}

TEST(Transaction, RollsBackUnlessCommitted) {
  auto c = testing::open_or_die(":memory:");
  exec_or_fail(c, "CREATE TABLE t (x)");
  {
    auto tx = Transaction::begin(c);
    ASSERT_TRUE(tx.has_value());
    exec_or_fail(c, "INSERT INTO t VALUES (1)");
  }
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM t"), 0);
  EXPECT_TRUE(c.autocommit());

  auto ok = with_transaction(c, [](Connection& cc) { return cc.execute_batch("INSERT INTO t VALUES (2)"); });
  EXPECT_TRUE(ok.has_value());
  auto bad = with_transaction(c, [](Connection& cc) -> std::expected<void, DbError> {
    if (auto r = cc.execute_batch("INSERT INTO t VALUES (3)"); !r) return r;
    // This fails after insert 3 succeeded; with_transaction rolls back both, so sum(x) is only the
    // committed 2.
    return cc.execute_batch("INSERT INTO missing VALUES (4)");
  });
  EXPECT_FALSE(bad.has_value());
  EXPECT_EQ(query_int(c, "SELECT sum(x) FROM t"), 2);
  EXPECT_TRUE(c.autocommit());
}

TEST(Connection, StatementOutlivingItsConnectionStaysUsable) {
  std::optional<Statement> kept;
  {
    auto c = testing::open_or_die(":memory:");
    exec_or_fail(c, "CREATE TABLE t (x); INSERT INTO t VALUES (4)");
    // The Statement is moved out and the Connection is destroyed, yet the test shows that stepping
    // it afterwards still reads the row.
    kept.emplace(std::move(*c.prepare("SELECT x FROM t")));
  }
  ASSERT_TRUE(*kept->step());
  EXPECT_EQ(*kept->column_int(0), 4);
}

TEST(Connection, MovedConnectionKeepsBorrowedStatementsWorking) {
  std::optional<Connection> moved;
  auto c = testing::open_or_die(":memory:");
  exec_or_fail(c, "CREATE TABLE t (x); INSERT INTO t VALUES (9)");
  {
    auto s = c.prepare("SELECT x FROM t");
    // The connection is moved while s is live. When s is destroyed, it lands in the cache of the
    // moved-to connection, which is why that count is 1.
    moved.emplace(std::move(c));
    ASSERT_TRUE(*s->step());
    EXPECT_EQ(*s->column_int(0), 9);
  }
  EXPECT_EQ(moved->cached_statements(), 1u);
  EXPECT_EQ(testing::query_int(*moved, "SELECT x + 1 FROM t"), 10);
}

TEST(Connection, CloseLeavesTheHistoryInTheMainFileAlone) {
  TempDir dir;
  const std::string path = dir.file("h.db");
  auto c = testing::open_or_die(path);
  // The log would otherwise keep these until the next checkpoint.
  exec_or_fail(c, "PRAGMA journal_mode = WAL; CREATE TABLE t (x)");
  for (int i = 0; i < 5; ++i) exec_or_fail(c, "INSERT INTO t VALUES (" + std::to_string(i) + ")");
  {
    // Not while a statement is in use: the connection stays open.
    auto busy = c.prepare("SELECT x FROM t");
    // A statement mid-step makes close return false and leaves the connection open.
    ASSERT_TRUE(*busy->step());
    EXPECT_FALSE(c.close());
    EXPECT_TRUE(c.is_open());
  }
  ASSERT_TRUE(c.close());
  EXPECT_FALSE(c.is_open());
  // Closing an already closed connection succeeds and does nothing.
  EXPECT_TRUE(c.close());  // again: nothing to do
  // Close leaves no non-empty -wal file, so the five WAL inserts have been written into the main
  // file.
  EXPECT_FALSE(std::filesystem::exists(path + "-wal") && std::filesystem::file_size(path + "-wal") > 0);

  const auto after = c.prepare("SELECT 1");
  ASSERT_FALSE(after);
  // After close, prepare and execute_batch fail; prepare gives a fixed message.
  EXPECT_EQ(after.error().message, "the database is closed");
  EXPECT_FALSE(c.execute_batch("SELECT 1"));

  // The rows are in the main file: a copy of it alone holds them.
  std::filesystem::copy_file(path, dir.file("copy.db"));
  auto copy = testing::open_or_die(dir.file("copy.db"));
  // A copy of the main file alone, without any -wal, holds all five rows.
  EXPECT_EQ(query_int(copy, "SELECT count(*) FROM t"), 5);
}

}  // namespace
}  // namespace tavo
