// Preparing "tavo.db": pragmas, the schema, the migrations, then the key
// check, the sealing of a plain history and a pending compaction. Also the
// shared delete of clip rows by id.
#include <array>
#include <string_view>

#include "core/database.h"

namespace tavo {

namespace {

// journal_size_limit 0 shrinks the write-ahead log back after every
// checkpoint, so old pages do not linger in it.
constexpr std::string_view kPragmas =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = NORMAL;"
    "PRAGMA secure_delete = ON;"
    "PRAGMA journal_size_limit = 0;";

// Version 0. Every statement is IF NOT EXISTS: it runs at every opening and
// changes nothing in an existing file.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS clips (
  id INTEGER PRIMARY KEY,
  text TEXT NOT NULL,
  hash BLOB NOT NULL UNIQUE,
  source_app TEXT,
  source_bundle TEXT,
  created_at INTEGER NOT NULL,
  used_at INTEGER NOT NULL,
  pinned INTEGER NOT NULL DEFAULT 0,
  expires_at INTEGER,
  burn_after_paste INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS clips_used_at ON clips (used_at DESC);
CREATE TABLE IF NOT EXISTS vault (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  check_value BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS rewrite (
  pending INTEGER PRIMARY KEY CHECK (pending = 1)
);
CREATE TABLE IF NOT EXISTS usage (
  hour INTEGER PRIMARY KEY,
  copied INTEGER NOT NULL DEFAULT 0,
  used INTEGER NOT NULL DEFAULT 0,
  pasted INTEGER NOT NULL DEFAULT 0,
  older INTEGER NOT NULL DEFAULT 0,
  other_app INTEGER NOT NULL DEFAULT 0,
  kept INTEGER NOT NULL DEFAULT 0,
  merged INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS usage_sent (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS usage_asked (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  at INTEGER NOT NULL
);
)sql";

// Migration i leads from version i - 1 to version i.
constexpr std::array<std::string_view, 4> kMigrations = {
    R"sql(
ALTER TABLE clips ADD COLUMN collection_id INTEGER;
CREATE TABLE collections (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  color TEXT NOT NULL,
  position INTEGER NOT NULL
);
)sql",
    R"sql(
ALTER TABLE clips ADD COLUMN image_width INTEGER;
ALTER TABLE clips ADD COLUMN image_height INTEGER;
ALTER TABLE clips ADD COLUMN image_bytes INTEGER;
)sql",
    R"sql(
ALTER TABLE clips ADD COLUMN files TEXT;
)sql",
    R"sql(
ALTER TABLE clips ADD COLUMN html BLOB;
ALTER TABLE clips ADD COLUMN rtf BLOB;
)sql",
};
static_assert(kMigrations.size() == kSchemaVersion);

std::expected<std::int64_t, DbError> user_version(Connection& connection) {
  auto stmt = connection.prepare_uncached("PRAGMA user_version");
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::int64_t{0};
  return stmt->column_int(0);
}

std::expected<void, DbError> migrate(Connection& connection, std::int64_t to) {
  return with_transaction<DbError>(connection, [to](Connection& c) -> std::expected<void, DbError> {
    if (auto r = c.execute_batch(kMigrations[static_cast<std::size_t>(to - 1)]); !r) return r;
    return c.execute_batch("PRAGMA user_version = " + std::to_string(to));
  });
}

}  // namespace

std::expected<Database, HistoryError> prepare_database(Connection connection, const VaultKeys& keys) {
  if (auto r = connection.execute_batch(kPragmas); !r) return std::unexpected(r.error());
  if (auto r = connection.execute_batch(kSchema); !r) return std::unexpected(r.error());

  auto version = user_version(connection);
  if (!version) return std::unexpected(version.error());
  for (std::int64_t i = 1; i <= kSchemaVersion; ++i) {
    if (*version < i) {
      if (auto r = migrate(connection, i); !r) return std::unexpected(r.error());
    }
  }

  auto check = verify_key(connection, keys);
  if (!check) return std::unexpected(check.error());
  if (*check == KeyCheck::Absent) {
    if (auto r = seal_plaintext_history(connection, keys); !r) return std::unexpected(r.error());
  }

  // A compaction that fails now is tried again at the next opening: the
  // flag stays until it succeeds.
  auto pending = rewrite_pending(connection);
  if (!pending) return std::unexpected(pending.error());
  if (*pending) (void)finish_rewrite(connection);

  return Database{.keys = keys, .unreadable = 0, .connection = std::move(connection)};
}

std::expected<void, HistoryError> delete_ids(Database& database, std::span<const std::int64_t> ids) {
  if (ids.empty()) return {};
  return with_transaction(database.connection, [ids](Connection& c) -> std::expected<void, DbError> {
    for (const std::int64_t id : ids) {
      if (auto r = execute_with_id(c, "DELETE FROM clips WHERE id = ?1", id); !r) {
        return std::unexpected(r.error());
      }
    }
    return {};
  });
}

}  // namespace tavo
