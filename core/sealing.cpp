// The key check, the one-time sealing of a history kept in plain text, and
// the compaction that removes every plain copy from the file and its
// write-ahead log afterwards.
#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <string_view>
#include <vector>

#include "core/database.h"

namespace tavo {

namespace {

// Sealed as KeyCheck in the vault row; the same in every build.
constexpr std::string_view kKeyCheckText = "tavo history";
static_assert(kKeyCheckText.size() == 12);

// Plain rows are sealed a batch at a time, read by ascending id, so that no
// query is left open on a table while its rows are rewritten and the memory
// used stays bounded for a large history.
constexpr std::int64_t kSealBatch = 256;

struct PlainClip {
  std::int64_t id = 0;
  std::string text;
  std::optional<std::string> source_app;
  std::optional<std::string> source_bundle;
  std::optional<std::string> files;
  Bytes hash;
  std::optional<Bytes> html;
  std::optional<Bytes> rtf;
};

std::optional<std::string> own(std::optional<std::string_view> v) {
  return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

// Formats are raw bytes: a plain history may hold them as TEXT or as BLOB.
std::expected<std::optional<Bytes>, DbError> read_format(const Statement& s, int col) {
  if (s.column_is_null(col)) return std::optional<Bytes>{};
  auto bytes = s.column_bytes(col);
  if (!bytes) return std::unexpected(bytes.error());
  return std::optional<Bytes>(Bytes(bytes->begin(), bytes->end()));
}

std::expected<std::vector<PlainClip>, DbError> read_plain_batch(Connection& c, std::int64_t after) {
  auto stmt = c.prepare(
      "SELECT id, text, source_app, source_bundle, files, hash, html, rtf FROM clips "
      "WHERE id > ?1 ORDER BY id LIMIT ?2");
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind(1, after).bind(2, kSealBatch);
  std::vector<PlainClip> rows;
  for (;;) {
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    PlainClip row;
    auto id = stmt->column_int(0);
    auto text = stmt->column_text(1);
    auto app = stmt->column_optional_text(2);
    auto bundle = stmt->column_optional_text(3);
    auto files = stmt->column_optional_text(4);
    auto hash = stmt->column_blob(5);
    if (!id) return std::unexpected(id.error());
    if (!text) return std::unexpected(text.error());
    if (!app) return std::unexpected(app.error());
    if (!bundle) return std::unexpected(bundle.error());
    if (!files) return std::unexpected(files.error());
    if (!hash) return std::unexpected(hash.error());
    auto html = read_format(*stmt, 6);
    auto rtf = read_format(*stmt, 7);
    if (!html) return std::unexpected(html.error());
    if (!rtf) return std::unexpected(rtf.error());
    row.id = *id;
    row.text = std::string(*text);
    row.source_app = own(*app);
    row.source_bundle = own(*bundle);
    row.files = own(*files);
    row.hash.assign(hash->begin(), hash->end());
    row.html = std::move(*html);
    row.rtf = std::move(*rtf);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<Bytes> seal_optional(const VaultKeys& keys, FieldKind kind, const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  return seal(keys, kind, std::string_view(*v));
}

std::optional<Bytes> seal_optional(const VaultKeys& keys, FieldKind kind, const std::optional<Bytes>& v) {
  if (!v) return std::nullopt;
  return seal(keys, kind, ByteView(*v));
}

std::expected<void, DbError> seal_clips(Connection& c, const VaultKeys& keys) {
  std::int64_t after = std::numeric_limits<std::int64_t>::min();
  for (;;) {
    auto batch = read_plain_batch(c, after);
    if (!batch) return std::unexpected(batch.error());
    if (batch->empty()) return {};
    for (const PlainClip& row : *batch) {
      auto update = c.prepare(
          "UPDATE clips SET text = ?2, source_app = ?3, source_bundle = ?4, files = ?5, hash = ?6, "
          "html = ?7, rtf = ?8 WHERE id = ?1");
      if (!update) return std::unexpected(update.error());
      const Hash32 hash = keyed_hash(keys, row.hash);
      update->bind(1, row.id)
          .bind_blob(2, seal(keys, FieldKind::ClipText, std::string_view(row.text)))
          .bind_blob(3, seal_optional(keys, FieldKind::ClipSourceApp, row.source_app))
          .bind_blob(4, seal_optional(keys, FieldKind::ClipSourceBundle, row.source_bundle))
          .bind_blob(5, seal_optional(keys, FieldKind::ClipFiles, row.files))
          .bind_blob(6, ByteView(hash))
          .bind_blob(7, seal_optional(keys, FieldKind::ClipHtml, row.html))
          .bind_blob(8, seal_optional(keys, FieldKind::ClipRtf, row.rtf));
      if (auto r = update->run(); !r) return std::unexpected(r.error());
    }
    after = batch->back().id;
  }
}

std::expected<void, DbError> seal_collections(Connection& c, const VaultKeys& keys) {
  std::vector<std::pair<std::int64_t, std::string>> rows;
  {
    auto stmt = c.prepare_uncached("SELECT id, name FROM collections");
    if (!stmt) return std::unexpected(stmt.error());
    for (;;) {
      auto more = stmt->step();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      auto id = stmt->column_int(0);
      auto name = stmt->column_text(1);
      if (!id) return std::unexpected(id.error());
      if (!name) return std::unexpected(name.error());
      rows.emplace_back(*id, std::string(*name));
    }
  }
  for (const auto& [id, name] : rows) {
    auto update = c.prepare("UPDATE collections SET name = ?2 WHERE id = ?1");
    if (!update) return std::unexpected(update.error());
    update->bind(1, id).bind_blob(2, seal(keys, FieldKind::CollectionName, std::string_view(name)));
    if (auto r = update->run(); !r) return std::unexpected(r.error());
  }
  return {};
}

// A checkpoint that could not copy and empty the whole log answers busy; it
// counts as a failure, so that the pending flag stays and the next opening
// tries again.
std::expected<void, DbError> checkpoint_truncate(Connection& c) {
  auto stmt = c.prepare_uncached("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (*row) {
    auto busy = stmt->column_int(0);
    if (!busy) return std::unexpected(busy.error());
    if (*busy != 0) return std::unexpected(DbError{SQLITE_BUSY, "the write-ahead log could not be emptied"});
  }
  return {};
}

}  // namespace

std::expected<KeyCheck, HistoryError> verify_key(Connection& connection, const VaultKeys& keys) {
  auto stmt = connection.prepare_uncached("SELECT check_value FROM vault WHERE id = 1");
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row || stmt->column_is_null(0)) return KeyCheck::Absent;
  // A value of another type cannot have been sealed by us: it does not open.
  auto value = stmt->column_blob(0);
  if (!value) return std::unexpected(HistoryError::of(HistoryError::Kind::WrongKey));
  const auto plain = open_sealed(keys, FieldKind::KeyCheck, *value);
  if (!plain || !std::ranges::equal(*plain, as_bytes(kKeyCheckText))) {
    return std::unexpected(HistoryError::of(HistoryError::Kind::WrongKey));
  }
  return KeyCheck::Present;
}

std::expected<void, DbError> seal_plaintext_history(Connection& connection, const VaultKeys& keys) {
  return with_transaction<DbError>(connection, [&keys](Connection& c) -> std::expected<void, DbError> {
    if (auto r = seal_clips(c, keys); !r) return r;
    if (auto r = seal_collections(c, keys); !r) return r;
    auto check = c.prepare_uncached("INSERT INTO vault (id, check_value) VALUES (1, ?1)");
    if (!check) return std::unexpected(check.error());
    check->bind_blob(1, seal(keys, FieldKind::KeyCheck, kKeyCheckText));
    if (auto r = check->run(); !r) return std::unexpected(r.error());
    if (auto r = c.execute_batch("INSERT OR IGNORE INTO rewrite (pending) VALUES (1)"); !r) return r;
    return {};
  });
}

std::expected<bool, DbError> rewrite_pending(Connection& connection) {
  auto stmt = connection.prepare_uncached("SELECT EXISTS (SELECT 1 FROM rewrite)");
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return false;
  return stmt->column_bool(0);
}

std::expected<void, DbError> finish_rewrite(Connection& connection) {
  if (auto r = connection.execute_batch("VACUUM"); !r) return r;
  if (auto r = checkpoint_truncate(connection); !r) return r;
  if (auto r = connection.execute_batch("DELETE FROM rewrite"); !r) return r;
  return checkpoint_truncate(connection);
}

}  // namespace tavo
