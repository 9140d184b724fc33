// update_text: a clip's new text, absorbing the clips that already hold it.

#include <algorithm>
#include <unordered_set>

#include "core/clip_ops.h"
#include "core/clip_sql.h"
#include "core/panic.h"
#include "core/search/digest.h"
#include "core/secrets.h"
#include "core/time.h"

namespace tavo {
namespace {

// Seals a format only when one was given, so an absent HTML or RTF part stays absent instead of
// becoming a sealed empty value.
std::optional<Bytes> seal_optional(const VaultKeys& keys, FieldKind kind,
                                   const std::optional<Bytes>& plain) {
  if (!plain) return std::nullopt;
  return seal(keys, kind, ByteView(*plain));
}

// The duplicates' rows, then the clip's row with its new values. The
// duplicates go first: they hold the same hash, and `hash` is unique.
std::expected<void, DbError> write_absorbed(Database& database, const Clip& copy,
                                            const std::vector<std::int64_t>& duplicates,
                                            const ClipFormats& formats) {
  // Any failed delete returns at once, before the clip's own row is touched.
  for (const std::int64_t id : duplicates) {
    auto changed = execute_with_id(database.connection, clip_sql::kDeleteRow, id);
    if (!changed) return std::unexpected(changed.error());
  }
  // The stored text is sealed, and the hash is taken from the plain text under the same keys, so
  // equal texts give equal hashes.
  const Bytes text = seal(database.keys, FieldKind::ClipText, copy.text);
  const Hash32 hash = text_hash(database.keys, copy.text);
  const auto html = seal_optional(database.keys, FieldKind::ClipHtml, formats.html);
  const auto rtf = seal_optional(database.keys, FieldKind::ClipRtf, formats.rtf);

  auto stmt = database.connection.prepare(clip_sql::kUpdateText);
  if (!stmt) return std::unexpected(stmt.error());
  // Parameters follow kUpdateText: ?1 id, ?2 text, ?3 hash, ?4 used_at, ?5 pinned, ?6 expires_at,
  // ?7 burn_after_paste, ?8 collection_id, ?9 html, ?10 rtf.
  stmt->bind(1, copy.id)
      .bind_blob(2, ByteView(text))
      .bind_blob(3, ByteView(hash))
      .bind(4, copy.used_at)
      .bind_bool(5, copy.pinned)
      .bind(6, copy.expires_at)
      .bind_bool(7, copy.burn_after_paste)
      .bind(8, copy.collection_id)
      .bind_blob(9, html)
      .bind_blob(10, rtf);
  auto ran = stmt->run();
  if (!ran) return std::unexpected(ran.error());
  return {};
}

}  // namespace

// Finds the other clips that already hold the new text. A detected secret deletes their rows and
// the clip's own row. Otherwise the duplicates are merged into the clip and written in one
// transaction. Returns the clip's id afterwards, which a secret replaces with a temporary one.
std::expected<std::int64_t, HistoryError> update_text(Engine& engine, std::size_t index,
                                                      std::string new_text,
                                                      const ClipFormats& formats,
                                                      std::int64_t now, bool mark_used) {
  // A bad index is a programming error, so it panics rather than returning an error.
  if (index >= engine.clips.size()) panic("update_text: clip index out of range");
  const Clip& clip = engine.clips[index];

  std::vector<std::int64_t> duplicates;
  std::unordered_set<std::int64_t> duplicate_set;
  const Clip* first_with_collection = nullptr;
  bool any_pinned = false;
  // Hashed once, and used both by the index's quick check and by holds_text.
  const std::uint64_t hash = search::text_hash_of(new_text);
  // The list is read only when some clip may hold the new text.
  if (engine.text_index.may_hold(engine.clips, hash)) {
    for (const Clip& other : engine.clips) {
      // Secret clips are skipped: they live only in memory and have no row to delete.
      if (other.id == clip.id || other.secret != kNoSecret || !search::holds_text(other, new_text, hash)) continue;
      duplicates.push_back(other.id);
      duplicate_set.insert(other.id);
      any_pinned = any_pinned || other.pinned;
      // The first duplicate in list order wins: duplicates filed in collections 7 and then 3 give
      // 7.
      if (!first_with_collection && other.collection_id) first_with_collection = &other;
    }
  }

  Clip copy = clone_clip(clip);
  copy.text = std::move(new_text);
  if (mark_used) copy.used_at = now;

  // With detection off the kind is always kNoSecret, and the secret branch never runs.
  const std::uint8_t kind =
      engine.settings.detect_secrets ? detect_secret(copy.text) : kNoSecret;
  if (kind != kNoSecret) {
    // A secret never stays on disk: this row and its duplicates go, and the
    // clip lives on in memory only.
    std::vector<std::int64_t> rows = duplicates;
    rows.push_back(clip.id);
    if (auto done = delete_ids(engine.database, rows); !done) return std::unexpected(done.error());
    // The post-decrement gives each secret clip its own temporary id.
    copy.id = engine.next_temp_id--;
    copy.secret = kind;
    copy.formatted = false;
    copy.pinned = false;
    copy.burn_after_paste = false;
    copy.collection_id.reset();
    // Saturating: a huge lifetime means "far future", never a past expiry.
    copy.expires_at = sat_add(now, secs_to_millis(engine.settings.secret_ttl_secs));
  } else {
    // An unpinned clip with one pinned duplicate ends up pinned, and it keeps its own collection
    // if it has one.
    copy.pinned = copy.pinned || any_pinned;
    if (!copy.collection_id && first_with_collection) {
      copy.collection_id = first_with_collection->collection_id;
    }
    // A pinned or filed clip neither expires nor burns after paste.
    if (copy.pinned || copy.collection_id) {
      copy.expires_at.reset();
      copy.burn_after_paste = false;
    }
    copy.formatted = formats.given();
    auto written = with_transaction<DbError>(engine.database.connection, [&](Connection&) {
      return write_absorbed(engine.database, copy, duplicates, formats);
    });
    if (!written) return std::unexpected(written.error());
  }

  // Read before the move below empties copy.
  const std::int64_t result = copy.id;
  search::refresh_digest(copy);
  engine.clips[index] = std::move(copy);
  // Noted while index still points at the clip; the erase below shifts positions and would leave
  // it stale.
  engine.text_index.note(engine.clips, engine.clips[index]);
  std::erase_if(engine.clips, [&](const Clip& c) { return duplicate_set.contains(c.id); });
  return result;
}

}  // namespace tavo
