/*
 * Implements the operations on the engine's in-memory clip list and on the matching database rows.
 * Most operations find their clip with a linear scan of engine.clips. For a clip with no secret
 * kind, the statement runs first, and on an error the function returns before memory changes, so
 * the list is left as it was. apply_expiry edits a clone and puts it in place only after
 * save_clip_flags succeeds. clear_since gathers its ids, deletes the stored rows in one call and
 * only then erases from the list, while combine_clips and bundles_in_use only read.
 */
#include "core/clip_ops.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/clip_sql.h"
#include "core/time.h"

namespace tavo {
namespace {

// Only clips without a secret kind have a row.
bool is_stored(const Clip& clip) { return clip.secret == kNoSecret; }

// Linear scan that returns the position of the first clip with this id, or nullopt when none
// matches; the callers rely on ids being unique in the list.
std::optional<std::size_t> find_index(const std::vector<Clip>& clips, std::int64_t id) {
  for (std::size_t i = 0; i < clips.size(); ++i) {
    if (clips[i].id == id) return i;
  }
  return std::nullopt;
}

// Erases by position, so the remaining clips keep their order; the index must come from a
// successful find_index on the unchanged list.
void erase_at(std::vector<Clip>& clips, std::size_t index) {
  clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(index));
}

// Keeps only the error of execute_with_id, so a statement that deleted no row still counts as
// success.
std::expected<void, HistoryError> delete_row(Database& database, std::int64_t id) {
  auto changed = execute_with_id(database.connection, clip_sql::kDeleteRow, id);
  if (!changed) return std::unexpected(changed.error());
  return {};
}

}  // namespace

// Memory changes only after the statement for a stored clip succeeded; a memory-only clip skips
// the statement and goes straight to the memory step.
std::expected<std::string, HistoryError> mark_pasted(Engine& engine, std::int64_t id,
                                                     std::int64_t now) {
  const auto index = find_index(engine.clips, id);
  if (!index) return std::unexpected(HistoryError::not_found(id));
  Clip& clip = engine.clips[*index];

  // A burn clip loses its row before it leaves the list, so a failed delete returns with the clip
  // still present and still burnable.
  if (clip.burn_after_paste) {
    if (is_stored(clip)) {
      if (auto done = delete_row(engine.database, id); !done) return std::unexpected(done.error());
    }
    // The text is moved out before erase_at, because erasing destroys the clip that `clip` refers
    // to.
    std::string text = std::move(clip.text);
    erase_at(engine.clips, *index);
    return text;
  }

  if (is_stored(clip)) {
    // Both source values are nullopt, so the touch updates only used_at and leaves the row's
    // source columns as they are.
    if (auto done = touch_clip(engine.database, id, now, std::nullopt, std::nullopt); !done) {
      return std::unexpected(done.error());
    }
  }
  // A memory-only clip gets used_at here without any statement.
  clip.used_at = now;
  return clip.text;
}

// Seals only the source values that were given; a missing value stays an empty optional and is
// bound as an absent blob in place of a sealed one.
std::expected<void, HistoryError> touch_clip(Database& database, std::int64_t id, std::int64_t now,
                                             const std::optional<std::string>& source_app,
                                             const std::optional<std::string>& source_bundle) {
  std::optional<Bytes> sealed_app;
  std::optional<Bytes> sealed_bundle;
  if (source_app) sealed_app = seal(database.keys, FieldKind::ClipSourceApp, *source_app);
  if (source_bundle) sealed_bundle = seal(database.keys, FieldKind::ClipSourceBundle, *source_bundle);

  auto stmt = database.connection.prepare(clip_sql::kTouch);
  if (!stmt) return std::unexpected(stmt.error());
  // Placeholder order is id, now, sealed app, sealed bundle and must match kTouch.
  stmt->bind(1, id).bind(2, now).bind_blob(3, sealed_app).bind_blob(4, sealed_bundle);
  if (auto ran = stmt->run(); !ran) return std::unexpected(ran.error());
  return {};
}

std::expected<void, HistoryError> apply_expiry(Engine& engine, std::int64_t id,
                                               const ExpiryArg& arg, std::int64_t now) {
  const auto index = find_index(engine.clips, id);
  if (!index) return std::unexpected(HistoryError::not_found(id));
  // The changes go to a copy, so a failed save leaves engine.clips untouched.
  Clip copy = clone_clip(engine.clips[*index]);

  switch (arg.kind) {
    case ExpiryArg::Kind::After:
      // `secs` comes from a page: saturate so that a huge value means "far
      // future" instead of wrapping into the past (which would delete the
      // clip at the next sweep).
      copy.expires_at = add_secs(now, arg.secs);
      // An expiring clip is also unpinned and taken out of its collection; burn_after_paste is not
      // touched here.
      copy.pinned = false;
      copy.collection_id.reset();
      break;
    case ExpiryArg::Kind::AfterPaste:
      // The existing expires_at is kept, so a clip can carry both a time and the burn flag.
      copy.burn_after_paste = true;
      copy.pinned = false;
      copy.collection_id.reset();
      break;
    case ExpiryArg::Kind::Never:
      // For a secret, Never changes nothing, so its expiry and burn flag stay.
      if (is_stored(copy)) {
        copy.expires_at.reset();
        copy.burn_after_paste = false;
      }
      break;
  }

  // Only stored clips have a row to write; a secret's new flags reach memory with no statement.
  if (is_stored(copy)) {
    if (auto saved = save_clip_flags(engine.database, copy); !saved) {
      drop_clip(std::move(copy));
      return std::unexpected(saved.error());
    }
  }
  // Replaces the clip at its old position, keeping the list order.
  engine.clips[*index] = std::move(copy);
  return {};
}

Clip& append_clip(Engine& engine, Clip clip) {
  // The same strings, now shared: the digest stays current.
  if (clip.source_app) clip.source_app = engine.source_names.intern(*clip.source_app);
  if (clip.source_bundle) clip.source_bundle = engine.source_names.intern(*clip.source_bundle);
  // emplace_back may reallocate, which invalidates references to earlier clips; the returned
  // reference holds only until the list changes again.
  Clip& added = engine.clips.emplace_back(std::move(clip));
  engine.text_index.note(engine.clips, added);
  return added;
}

Clip clone_clip(const Clip& clip) { return clip; }

// Binds id, pinned, expires_at, burn_after_paste and collection_id as parameters one to five of
// kSaveFlags.
std::expected<void, HistoryError> save_clip_flags(Database& database, const Clip& clip) {
  auto stmt = database.connection.prepare(clip_sql::kSaveFlags);
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind(1, clip.id)
      .bind_bool(2, clip.pinned)
      .bind(3, clip.expires_at)
      .bind_bool(4, clip.burn_after_paste)
      .bind(5, clip.collection_id);
  if (auto ran = stmt->run(); !ran) return std::unexpected(ran.error());
  return {};
}

std::expected<void, HistoryError> delete_clip(Engine& engine, std::int64_t id) {
  const auto index = find_index(engine.clips, id);
  if (!index) return std::unexpected(HistoryError::not_found(id));
  // A memory-only clip is only erased from the list; a stored one loses its row first, so a failed
  // delete keeps it in the list.
  if (is_stored(engine.clips[*index])) {
    if (auto done = delete_row(engine.database, id); !done) return std::unexpected(done.error());
  }
  erase_at(engine.clips, *index);
  return {};
}

// Picks clips created at or after `since` that are neither pinned nor filed. For example, with
// since 500, unpinned clips created at 100, 500 and 600 lose the last two. Memory-only clips are
// chosen too but add no id to stored_ids.
std::expected<std::uint64_t, HistoryError> clear_since(Engine& engine, std::int64_t since) {
  std::unordered_set<std::int64_t> chosen;
  std::vector<std::int64_t> stored_ids;
  for (const Clip& clip : engine.clips) {
    if (clip.pinned || clip.collection_id || clip.created_at < since) continue;
    chosen.insert(clip.id);
    if (is_stored(clip)) stored_ids.push_back(clip.id);
  }
  if (!stored_ids.empty()) {
    // All stored rows go in one delete_ids call before anything is erased, so a failure leaves
    // every chosen clip, secrets included, in the list.
    if (auto done = delete_ids(engine.database, stored_ids); !done) {
      return std::unexpected(done.error());
    }
  }
  const auto removed =
      std::erase_if(engine.clips, [&](const Clip& clip) { return chosen.contains(clip.id); });
  return static_cast<std::uint64_t>(removed);
}

std::expected<CombinedClips, HistoryError> combine_clips(const Engine& engine,
                                                         std::span<const std::int64_t> ids) {
  // The limit counts repeats, so 1001 copies of one id are refused before deduplication.
  if (ids.size() > kMaxCombinedIds) return std::unexpected(HistoryError::of(HistoryError::Kind::InvalidText));

  // Up to a thousand ids against thousands of clips: look them up by hash.
  std::unordered_map<std::int64_t, const Clip*> by_id;
  // try_emplace keeps the first clip for an id if the list held the same id twice.
  for (const Clip& clip : engine.clips) by_id.try_emplace(clip.id, &clip);

  std::unordered_set<std::int64_t> seen;
  std::vector<const Clip*> parts;
  CombinedClips out;
  for (const std::int64_t id : ids) {
    // A repeated id is skipped, so `ids` keeps the order of first appearance.
    if (!seen.insert(id).second) continue;
    const auto found = by_id.find(id);
    // Within one id the checks run as not found, then secret, then picture or files; over the
    // whole span, the first id that fails decides the error.
    if (found == by_id.end()) return std::unexpected(HistoryError::not_found(id));
    const Clip& clip = *found->second;
    if (!is_stored(clip)) return std::unexpected(HistoryError::of(HistoryError::Kind::SecretProtected));
    if (clip.image || !clip.files.empty()) {
      return std::unexpected(HistoryError::of(HistoryError::Kind::NotText));
    }
    parts.push_back(&clip);
    out.ids.push_back(id);
  }
  // Reached only for an empty span, since every other path adds at least one part or returns an
  // error.
  if (parts.empty()) return std::unexpected(HistoryError::of(HistoryError::Kind::InvalidText));

  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The separator goes only between texts: "five" and "three" joined by " | " give "five |
    // three".
    if (i > 0) out.text += engine.settings.combine_separator;
    out.text += parts[i]->text;
  }
  return out;
}

// Secrets count too, since the scan looks only at source_bundle and not at the secret kind.
std::unordered_set<std::string> bundles_in_use(const std::vector<Clip>& clips) {
  std::unordered_set<std::string> bundles;
  for (const Clip& clip : clips) {
    if (clip.source_bundle) bundles.insert(*clip.source_bundle);
  }
  return bundles;
}

}  // namespace tavo
