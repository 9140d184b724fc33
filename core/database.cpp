// The SQLite connection wrapper: opening, the statement cache, binds and
// strictly typed column reads, transactions and execute_with_id.
#include "core/database.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cassert>
#include <list>

#include "core/text.h"

namespace tavo {

namespace detail {

// Shared by the Connection and its live statements; the handle closes when
// the last of them is gone.
struct ConnectionState {
  // Null until open succeeds and again after close(); is_open() reads this.
  sqlite3* db = nullptr;
  // Idle prepared statements, most recently used first. A statement in use
  // is taken out of the list and put back when its Statement is destroyed,
  // so two live statements never share one handle.
  std::list<std::pair<std::string, sqlite3_stmt*>> idle;

  // Runs when the last owner, Connection or Statement, is gone, so every prepared statement left
  // is in idle; finalizing them before sqlite3_close_v2 lets the handle close at once.
  ~ConnectionState() {
    for (auto& [sql, stmt] : idle) sqlite3_finalize(stmt);
    idle.clear();
    if (db != nullptr) sqlite3_close_v2(db);
  }

  // The returned statement goes to the front and the back is finalized while the list exceeds
  // kStatementCacheSize. Returning a 17th statement with 16 idle drops the least recently
  // returned. Two statements with the same SQL can both be idle, since prepare builds a second one
  // while the first is in use; prepare then takes the first match.
  void give_back(std::string sql, sqlite3_stmt* stmt) {
    idle.emplace_front(std::move(sql), stmt);
    while (idle.size() > kStatementCacheSize) {
      sqlite3_finalize(idle.back().second);
      idle.pop_back();
    }
  }
};

}  // namespace detail

namespace {

constexpr std::string_view kClosedText = "the database is closed";

DbError closed_error() { return DbError{SQLITE_MISUSE, std::string(kClosedText)}; }

DbError error_from(sqlite3* db, int rc) {
  // Without a handle (open failed before one existed) only the generic text of the code is
  // available.
  if (db == nullptr) return DbError{rc, sqlite3_errstr(rc)};
  // The connection's message belongs to the last failing call; when it does
  // not (a stale message), fall back to the generic text of the code.
  const int last = sqlite3_extended_errcode(db);
  // Comparing the low byte accepts an extended code against its primary code, so
  // SQLITE_BUSY_TIMEOUT and SQLITE_BUSY still take the connection's own message.
  const char* message = (last == rc || (last & 0xFF) == (rc & 0xFF)) ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return DbError{rc, message != nullptr ? message : sqlite3_errstr(rc)};
}

// SQLITE_NULL and any unknown type value both read as NULL.
const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Statement

Statement::Statement(sqlite3_stmt* stmt, std::shared_ptr<detail::ConnectionState> owner, bool cached,
                     std::string sql)
    : stmt_(stmt), owner_(std::move(owner)), cached_(cached), sql_(std::move(sql)) {}

// The source is left with a null statement, so its destructor's release() does nothing.
Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      owner_(std::move(other.owner_)),
      cached_(std::exchange(other.cached_, false)),
      sql_(std::move(other.sql_)),
      bind_rc_(std::exchange(other.bind_rc_, 0)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement held so far is handed back or finalized before this one takes the other's
    // handle.
    release();
    stmt_ = std::exchange(other.stmt_, nullptr);
    owner_ = std::move(other.owner_);
    cached_ = std::exchange(other.cached_, false);
    sql_ = std::move(other.sql_);
    bind_rc_ = std::exchange(other.bind_rc_, 0);
  }
  return *this;
}

Statement::~Statement() { release(); }

void Statement::release() {
  if (stmt_ == nullptr) return;
  // A cached statement is reset and its bindings cleared so the next user of the same SQL gets no
  // leftover row position or values; give_back needs owner_, which is therefore dropped only
  // afterwards.
  if (cached_) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    owner_->give_back(std::move(sql_), stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  cached_ = false;
  // Dropping the share may be what closes the connection, when the Connection is already gone.
  owner_.reset();
}

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

namespace {
// Keeps only the first failure: later successes do not clear it and later failures do not
// overwrite it. Binding index 5 on a one-parameter statement records SQLITE_RANGE, and the next
// step() reports that even if the binds after it worked.
inline void keep_first(int& sticky, int rc) {
  if (sticky == SQLITE_OK && rc != SQLITE_OK) sticky = rc;
}
}  // namespace

Statement& Statement::bind(int index, std::int64_t value) {
  keep_first(bind_rc_, sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, std::optional<std::int64_t> value) {
  return value ? bind(index, *value) : bind_null(index);
}

// Stored as INTEGER 0 or 1, which column_bool reads back as any non-zero value.
Statement& Statement::bind_bool(int index, bool value) { return bind(index, std::int64_t{value ? 1 : 0}); }

Statement& Statement::bind_null(int index) {
  keep_first(bind_rc_, sqlite3_bind_null(stmt_, index));
  return *this;
}

Statement& Statement::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive this call.
  keep_first(bind_rc_, sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                           SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind_text(int index, const std::optional<std::string>& value) {
  return value ? bind_text(index, std::string_view(*value)) : bind_null(index);
}

Statement& Statement::bind_blob(int index, ByteView value) {
  // A zero-length blob still binds as a BLOB, not as NULL.
  static constexpr std::uint8_t kEmpty = 0;
  // An empty span may carry a null pointer, and a null pointer would bind NULL; the length 0 means
  // the dummy byte is never read.
  const void* data = value.empty() ? &kEmpty : value.data();
  keep_first(bind_rc_, sqlite3_bind_blob64(stmt_, index, data, value.size(), SQLITE_TRANSIENT));
  return *this;
}

Statement& Statement::bind_blob(int index, const std::optional<Bytes>& value) {
  return value ? bind_blob(index, ByteView(*value)) : bind_null(index);
}

DbError Statement::error_of(int rc) const { return error_from(sqlite3_db_handle(stmt_), rc); }

std::expected<bool, DbError> Statement::step() {
  // A remembered bind failure stops the statement before it runs.
  if (bind_rc_ != SQLITE_OK) return std::unexpected(error_of(bind_rc_));
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The error is taken before the reset so its message is that of the failing step; the reset lets
  // the statement run again.
  DbError e = error_of(rc);
  sqlite3_reset(stmt_);
  return std::unexpected(std::move(e));
}

std::expected<std::uint64_t, DbError> Statement::run() {
  for (;;) {
    auto more = step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
  }
  // Read after the last step and before the reset.
  const auto changed = static_cast<std::uint64_t>(sqlite3_changes64(sqlite3_db_handle(stmt_)));
  sqlite3_reset(stmt_);
  return changed;
}

void Statement::reset() { sqlite3_reset(stmt_); }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

bool Statement::column_is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

DbError Statement::mismatch(int col, const char* expected) const {
  const char* name = sqlite3_column_name(stmt_, col);
  return DbError{SQLITE_MISMATCH,
                 fmt::format("column {} ({}) holds {} where {} was expected", col, name != nullptr ? name : "?",
                             type_name(sqlite3_column_type(stmt_, col)), expected)};
}

std::expected<std::int64_t, DbError> Statement::column_int(int col) const {
  // No conversion: a REAL or TEXT value fails even when it looks like a number.
  if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) return std::unexpected(mismatch(col, "INTEGER"));
  return sqlite3_column_int64(stmt_, col);
}

std::expected<std::optional<std::int64_t>, DbError> Statement::column_optional_int(int col) const {
  // Only NULL counts as absent; any other non-INTEGER is still a mismatch.
  if (column_is_null(col)) return std::optional<std::int64_t>{};
  auto v = column_int(col);
  if (!v) return std::unexpected(v.error());
  return std::optional<std::int64_t>{*v};
}

std::expected<bool, DbError> Statement::column_bool(int col) const {
  auto v = column_int(col);
  if (!v) return std::unexpected(v.error());
  return *v != 0;
}

std::expected<std::string_view, DbError> Statement::column_text(int col) const {
  if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT) return std::unexpected(mismatch(col, "TEXT"));
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  // The size is read after the text pointer, so it is the length of the UTF-8 form.
  const int size = sqlite3_column_bytes(stmt_, col);
  if (data == nullptr) {
    // Out of memory while converting; a TEXT value is never a null pointer otherwise.
    return std::unexpected(error_of(SQLITE_NOMEM));
  }
  std::string_view view(data, static_cast<std::size_t>(size));
  // TEXT holding invalid UTF-8 is refused rather than returned.
  if (!text::is_valid_utf8(view)) {
    const char* name = sqlite3_column_name(stmt_, col);
    return std::unexpected(DbError{SQLITE_MISMATCH, fmt::format("column {} ({}) is not valid UTF-8", col,
                                                               name != nullptr ? name : "?")});
  }
  return view;
}

std::expected<std::optional<std::string_view>, DbError> Statement::column_optional_text(int col) const {
  if (column_is_null(col)) return std::optional<std::string_view>{};
  auto v = column_text(col);
  if (!v) return std::unexpected(v.error());
  return std::optional<std::string_view>{*v};
}

std::expected<ByteView, DbError> Statement::column_blob(int col) const {
  if (sqlite3_column_type(stmt_, col) != SQLITE_BLOB) return std::unexpected(mismatch(col, "BLOB"));
  const void* data = sqlite3_column_blob(stmt_, col);
  const int size = sqlite3_column_bytes(stmt_, col);
  // A zero-length blob may come back as a null pointer, so the size is checked before the pointer.
  if (size == 0) return ByteView{};
  if (data == nullptr) return std::unexpected(error_of(SQLITE_NOMEM));
  return ByteView(static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size));
}

std::expected<std::optional<ByteView>, DbError> Statement::column_optional_blob(int col) const {
  if (column_is_null(col)) return std::optional<ByteView>{};
  auto v = column_blob(col);
  if (!v) return std::unexpected(v.error());
  return std::optional<ByteView>{*v};
}

std::expected<ByteView, DbError> Statement::column_bytes(int col) const {
  const int type = sqlite3_column_type(stmt_, col);
  if (type == SQLITE_BLOB) return column_blob(col);
  if (type != SQLITE_TEXT) return std::unexpected(mismatch(col, "TEXT or BLOB"));
  const auto* data = sqlite3_column_text(stmt_, col);
  const int size = sqlite3_column_bytes(stmt_, col);
  // An empty TEXT still has a pointer, so null here means out of memory; the bytes are not checked
  // as UTF-8.
  if (data == nullptr) return std::unexpected(error_of(SQLITE_NOMEM));
  return ByteView(data, static_cast<std::size_t>(size));
}

// ---------------------------------------------------------------------------
// Connection

Connection::Connection(std::shared_ptr<detail::ConnectionState> state) : state_(std::move(state)) {}
Connection::Connection(Connection&& other) noexcept = default;
Connection& Connection::operator=(Connection&& other) noexcept = default;
Connection::~Connection() = default;

std::expected<Connection, DbError> Connection::open(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) {
    return std::unexpected(DbError{SQLITE_CANTOPEN, "the database path contains a zero byte"});
  }
  // Copied because sqlite3_open_v2 needs a zero-terminated name.
  const std::string name(path);
  auto state = std::make_shared<detail::ConnectionState>();
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(name.c_str(), &state->db, flags, nullptr);
  if (rc != SQLITE_OK) {
    DbError e = error_from(state->db, rc);
    return std::unexpected(std::move(e));  // the state closes the handle
  }
  // Extended codes are what error_from compares against the primary code in the low byte.
  sqlite3_extended_result_codes(state->db, 1);
  if (const int brc = sqlite3_busy_timeout(state->db, kBusyTimeoutMs); brc != SQLITE_OK) {
    return std::unexpected(error_from(state->db, brc));
  }
  return Connection(std::move(state));
}

sqlite3* Connection::handle() const { return state_->db; }

std::expected<Statement, DbError> Connection::prepare(std::string_view sql) {
  if (!is_open()) return std::unexpected(closed_error());
  auto& idle = state_->idle;
  // A linear search of at most 16 idle entries; a hit leaves the list, so no two live statements
  // share one handle.
  for (auto it = idle.begin(); it != idle.end(); ++it) {
    if (it->first == sql) {
      Statement s(it->second, state_, true, std::move(it->first));
      idle.erase(it);
      return s;
    }
  }
  auto fresh = prepare_uncached(sql);
  if (!fresh) return fresh;
  // A miss is prepared fresh and marked cached with its SQL as key, so it joins the cache on
  // release.
  fresh->cached_ = true;
  fresh->sql_ = std::string(sql);
  return fresh;
}

std::expected<Statement, DbError> Connection::prepare_uncached(std::string_view sql) {
  if (!is_open()) return std::unexpected(closed_error());
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and reused.
  const int rc = sqlite3_prepare_v3(state_->db, sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
  if (rc != SQLITE_OK) return std::unexpected(error_from(state_->db, rc));
  // No statement comes back when the text holds nothing to run.
  if (stmt == nullptr) return std::unexpected(DbError{SQLITE_MISUSE, "the SQL text holds no statement"});
  // The rest is the text after the first statement. Trailing spaces and semicolons pass: "SELECT
  // 1;;" is accepted, "SELECT 1; SELECT 2" is refused.
  const std::string_view rest(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
  if (!text::is_blank(rest) && rest.find_first_not_of(" \t\r\n;") != std::string_view::npos) {
    sqlite3_finalize(stmt);
    return std::unexpected(DbError{SQLITE_MISUSE, "the SQL text holds more than one statement"});
  }
  // An empty key and cached_ false mean it is finalized on release.
  return Statement(stmt, state_, false, {});
}

std::expected<void, DbError> Connection::execute_batch(std::string_view sql) {
  if (!is_open()) return std::unexpected(closed_error());
  // Copied because sqlite3_exec needs zero-terminated SQL.
  const std::string text(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(state_->db, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    // sqlite3_exec supplies its own message, which must be freed with sqlite3_free after being
    // copied.
    DbError e{rc, message != nullptr ? message : sqlite3_errstr(rc)};
    sqlite3_free(message);
    return std::unexpected(std::move(e));
  }
  return {};
}

bool Connection::is_open() const { return state_ && state_->db != nullptr; }

std::expected<void, DbError> Connection::close() {
  // Closing an already closed connection succeeds.
  if (!is_open()) return {};
  sqlite3* db = state_->db;
  // Where another connection still reads, the checkpoint leaves part of the
  // log, still consistent; the close below checkpoints once more. A history
  // without a log (in memory) has nothing to move.
  (void)sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  // sqlite3_close refuses while any statement is unfinalized, so the idle cache is emptied first.
  // If the close still fails, the cache is simply filled again by later prepares.
  for (auto& [sql, stmt] : state_->idle) sqlite3_finalize(stmt);
  state_->idle.clear();
  // Not close_v2: with a statement still in use the handle must stay
  // usable rather than become a zombie that closes at some later moment.
  if (const int rc = sqlite3_close(db); rc != SQLITE_OK) return std::unexpected(error_from(db, rc));
  // Only the handle is cleared; the shared state stays valid for any Statement still holding it.
  state_->db = nullptr;
  return {};
}

void Connection::release_memory() {
  if (is_open()) sqlite3_db_release_memory(state_->db);
}

std::int64_t Connection::last_insert_rowid() const {
  // Returns 0 once closed.
  return is_open() ? sqlite3_last_insert_rowid(state_->db) : 0;
}

// A closed connection counts as having no transaction, so Transaction::rollback issues nothing.
bool Connection::autocommit() const { return !is_open() || sqlite3_get_autocommit(state_->db) != 0; }

DbError Connection::error_of(int rc) const { return error_from(state_->db, rc); }

std::size_t Connection::cached_statements() const { return state_->idle.size(); }

// ---------------------------------------------------------------------------
// Transaction

std::expected<Transaction, DbError> Transaction::begin(Connection& connection) {
  // DEFERRED takes no lock until the first read or write inside the transaction.
  if (auto r = connection.execute_batch("BEGIN DEFERRED"); !r) return std::unexpected(r.error());
  return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

// Rolls back unless commit() already cleared connection_.
Transaction::~Transaction() { rollback(); }

void Transaction::rollback() {
  if (connection_ == nullptr) return;
  // A failed statement may already have ended the transaction (SQLite rolls
  // back by itself on some errors); ROLLBACK then has nothing to undo.
  if (!connection_->autocommit()) (void)connection_->execute_batch("ROLLBACK");
  // Cleared so a second rollback does nothing and commit() reports misuse.
  connection_ = nullptr;
}

std::expected<void, DbError> Transaction::commit() {
  if (connection_ == nullptr) return std::unexpected(DbError{SQLITE_MISUSE, "no transaction is open"});
  if (auto r = connection_->execute_batch("COMMIT"); !r) {
    // A failed COMMIT (for example SQLITE_BUSY) can leave the transaction open; rolling back ends
    // it.
    rollback();
    return std::unexpected(r.error());
  }
  connection_ = nullptr;
  return {};
}

// ---------------------------------------------------------------------------

std::expected<std::uint64_t, DbError> execute_with_id(Connection& connection, std::string_view sql,
                                                      std::int64_t value) {
  auto stmt = connection.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  // Refuses statements with any other parameter count, since an unbound parameter would silently
  // read as NULL.
  if (const int n = stmt->parameter_count(); n != 1) {
    return std::unexpected(DbError{SQLITE_RANGE, fmt::format("the statement takes {} parameters, not 1", n)});
  }
  // The statement goes back to the cache when stmt leaves scope.
  return stmt->bind(1, value).run();
}

}  // namespace tavo
