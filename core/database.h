#pragma once
// The history database: a thin RAII layer over one SQLite connection, and
// the operations that prepare "tavo.db" before the history is loaded
// (pragmas, schema, migrations, key check, sealing of a plain history,
// compaction) together with the shared single-id and delete helpers.
//
// Thread safety: none. A Connection is opened without SQLite's own mutex and
// must be used by one thread at a time; after start-up it lives inside the
// Engine and is used only under the engine's lock.
//
// Ownership: a Connection owns the sqlite3 handle and its statement cache.
// A Statement shares that state, so moving or destroying the Connection
// while a Statement is alive is safe: the handle closes when the last of
// them goes. A Transaction borrows the Connection and must not outlive it.
//
// Types: SQLite converts values between types silently; every column read
// here checks the stored type instead and fails with a DbError (result code
// SQLITE_MISMATCH) naming the column when it differs.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/model.h"
#include "core/vault.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tavo {

namespace detail {
struct ConnectionState;  // the handle and the statement cache
}  // namespace detail

// Most statements the history core runs are kept prepared, by SQL text.
inline constexpr std::size_t kStatementCacheSize = 16;
inline constexpr int kBusyTimeoutMs = 5000;
// The schema version that the migrations lead to.
inline constexpr std::int64_t kSchemaVersion = 4;

// One prepared statement. Obtained from Connection::prepare (cached: reset
// and handed back to the cache when destroyed) or Connection::prepare_uncached
// (finalized when destroyed). Move-only.
//
// Parameters are numbered from 1 (?1, ?2, …). A failed bind is remembered and
// reported by the next step()/run(), so binds can be chained without checks.
// Columns are numbered from 0. Text and blob views stay valid until the next
// step(), reset() or the statement's destruction.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  int parameter_count() const;

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::optional<std::int64_t> value);  // NULL when absent
  Statement& bind_bool(int index, bool value);                    // 0 or 1
  Statement& bind_null(int index);
  Statement& bind_text(int index, std::string_view value);
  Statement& bind_text(int index, const std::optional<std::string>& value);  // NULL when absent
  Statement& bind_blob(int index, ByteView value);
  Statement& bind_blob(int index, const Bytes& value) { return bind_blob(index, ByteView(value)); }
  Statement& bind_blob(int index, const std::optional<Bytes>& value);  // NULL when absent

  // Advances to the next row: true when a row is ready, false when done.
  std::expected<bool, DbError> step();
  // Steps until done (rows are skipped) and returns the rows changed.
  std::expected<std::uint64_t, DbError> run();
  // Ready to run again with the same bindings.
  void reset();

  int column_count() const;
  bool column_is_null(int col) const;
  std::expected<std::int64_t, DbError> column_int(int col) const;
  std::expected<std::optional<std::int64_t>, DbError> column_optional_int(int col) const;
  // INTEGER other than 0.
  std::expected<bool, DbError> column_bool(int col) const;
  // TEXT holding valid UTF-8.
  std::expected<std::string_view, DbError> column_text(int col) const;
  std::expected<std::optional<std::string_view>, DbError> column_optional_text(int col) const;
  std::expected<ByteView, DbError> column_blob(int col) const;
  std::expected<std::optional<ByteView>, DbError> column_optional_blob(int col) const;
  // The raw bytes of a TEXT or BLOB value, without any check of their encoding.
  std::expected<ByteView, DbError> column_bytes(int col) const;

 private:
  friend class Connection;
  Statement(sqlite3_stmt* stmt, std::shared_ptr<detail::ConnectionState> owner, bool cached, std::string sql);
  DbError mismatch(int col, const char* expected) const;
  DbError error_of(int rc) const;
  void release();

  sqlite3_stmt* stmt_ = nullptr;
  std::shared_ptr<detail::ConnectionState> owner_;
  bool cached_ = false;  // handed back to the cache when released
  std::string sql_;      // the cache key
  int bind_rc_ = 0;      // first failed bind, or 0
};

// An open SQLite connection with its statement cache. Move-only.
class Connection {
 public:
  // Opens (creating when missing) for reading and writing, URI names allowed,
  // no SQLite mutex, extended result codes, busy timeout 5000 ms. ":memory:"
  // gives a private in-memory database. A path with an embedded zero byte is
  // refused (SQLite would silently cut it there).
  static std::expected<Connection, DbError> open(std::string_view path);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // A statement from the cache of 16, reused by its SQL text. `sql` must be
  // exactly one statement.
  std::expected<Statement, DbError> prepare(std::string_view sql);
  // A one-off statement that does not take a cache slot.
  std::expected<Statement, DbError> prepare_uncached(std::string_view sql);

  // Runs a batch of statements without parameters; rows are discarded.
  std::expected<void, DbError> execute_batch(std::string_view sql);

  // Moves everything the write-ahead log holds into the main file, empties
  // the log and closes the connection, so that the history lives in the
  // main file alone (the last connection's close removes the "-wal" file).
  // Fails, leaving the connection open, while a statement of it is in use.
  // Once closed, every use of the connection fails with "the database is
  // closed"; closing again succeeds.
  std::expected<void, DbError> close();
  bool is_open() const;

  // Frees the pages SQLite keeps cached for this connection (they are read
  // again from the file when needed).
  void release_memory();

  std::int64_t last_insert_rowid() const;
  // True while no transaction is open.
  bool autocommit() const;
  // The error SQLite reports for `rc` on this connection.
  DbError error_of(int rc) const;

  // How many statements the cache holds right now (for tests).
  std::size_t cached_statements() const;

  sqlite3* handle() const;

 private:
  explicit Connection(std::shared_ptr<detail::ConnectionState> state);
  std::shared_ptr<detail::ConnectionState> state_;
};

// A "BEGIN DEFERRED" transaction. Rolled back when destroyed without a
// successful commit(). Move-only.
class Transaction {
 public:
  static std::expected<Transaction, DbError> begin(Connection& connection);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // "COMMIT". On failure the transaction is rolled back and the error
  // returned.
  std::expected<void, DbError> commit();

 private:
  explicit Transaction(Connection& connection) : connection_(&connection) {}
  void rollback();
  Connection* connection_;  // null once committed, rolled back or moved from
};

// Runs `body(connection)` inside one deferred transaction: committed when
// the body succeeds, rolled back when it fails. `body` returns a
// std::expected whose error converts into E.
template <class E = HistoryError, class F>
auto with_transaction(Connection& connection, F&& body)
    -> std::expected<typename std::invoke_result_t<F&, Connection&>::value_type, E> {
  using T = typename std::invoke_result_t<F&, Connection&>::value_type;
  auto tx = Transaction::begin(connection);
  if (!tx) return std::unexpected(E(tx.error()));
  auto result = body(connection);
  if (!result) return std::unexpected(E(std::move(result.error())));
  if (auto done = tx->commit(); !done) return std::unexpected(E(done.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// Binds `value` to ?1 of a statement that has exactly one parameter, runs it
// through the statement cache and returns the number of rows it changed. A
// statement with another number of parameters fails without running.
std::expected<std::uint64_t, DbError> execute_with_id(Connection& connection, std::string_view sql,
                                                      std::int64_t value);

// ---------------------------------------------------------------------------
// The storage part of the history engine.

struct Database {
  VaultKeys keys;
  // Stored entries (clip rows and collections) that did not open at loading
  // and were removed; 0 before loading.
  std::uint64_t unreadable = 0;
  Connection connection;
};

enum class KeyCheck { Absent, Present };

// The pragmas, the schema, the migrations up to version 4, the key check,
// the sealing of a plain-text history and a pending compaction, in that
// order. WrongKey when the file was sealed under other keys; Db otherwise.
std::expected<Database, HistoryError> prepare_database(Connection connection, const VaultKeys& keys);

// Whether the file carries a key check, and whether `keys` pass it.
std::expected<KeyCheck, HistoryError> verify_key(Connection& connection, const VaultKeys& keys);

// Seals every text, source, file list, format and collection name of a
// history kept in plain text, replaces its hashes by keyed hashes, writes
// the key check and flags a compaction — all in one transaction.
std::expected<void, DbError> seal_plaintext_history(Connection& connection, const VaultKeys& keys);

// Whether a compaction is pending.
std::expected<bool, DbError> rewrite_pending(Connection& connection);

// Rebuilds the file and empties the write-ahead log, so that no plain copy
// of a sealed value stays on disk, then clears the pending flag.
std::expected<void, DbError> finish_rewrite(Connection& connection);

// Deletes the clip row of each id in one transaction; an id without a row is
// no error. Memory is the caller's to change, after success.
std::expected<void, HistoryError> delete_ids(Database& database, std::span<const std::int64_t> ids);

}  // namespace tavo
