#pragma once
// Operations on existing clips: the use mark, pasting bookkeeping, text
// edits that absorb duplicates (or turn the clip into a memory-only secret),
// expiry, the flag primitives of the pin and collection commands, deletion,
// clearing recent clips, joining clips and the bundle identifiers in use.
//
// Every operation runs its statement (or its one transaction) first and
// changes the engine's memory only after it succeeded: a failure leaves the
// clip list exactly as it was. Memory-only clips (secrets, negative ids)
// never cause a statement.
//
// Thread safety: none of its own; every call runs with the engine's lock
// held by the caller.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/database.h"
#include "core/engine.h"
#include "core/expiry.h"
#include "core/model.h"
#include "core/vault.h"

namespace tavo {

// The formatted alternatives of a text, as captured. "Given" means at least
// one of them is present.
struct ClipFormats {
  std::optional<Bytes> html;
  std::optional<Bytes> rtf;
  bool given() const { return html.has_value() || rtf.has_value(); }
};

struct CombinedClips {
  std::string text;               // the texts joined by combine_separator
  std::vector<std::int64_t> ids;  // distinct ids, in the order given
  bool operator==(const CombinedClips&) const = default;
};

// Most ids that combine_clips takes (repeats counted).
inline constexpr std::size_t kMaxCombinedIds = 1000;

// Bookkeeping after clip `id` went to the pasteboard: a clip marked to go
// after one paste is deleted (row first), any other gets `used_at` = now.
// Returns the clip's text. NotFound for an unknown id (no expiry test).
std::expected<std::string, HistoryError> mark_pasted(Engine& engine, std::int64_t id,
                                                     std::int64_t now);

// The use mark of one row: `used_at` = now, and each source column replaced
// only by a value given (sealed). A missing row is no error. Memory is the
// caller's to change.
std::expected<void, HistoryError> touch_clip(Database& database, std::int64_t id, std::int64_t now,
                                             const std::optional<std::string>& source_app,
                                             const std::optional<std::string>& source_bundle);

// Replaces the text of the plain text clip at `index` (the caller has
// checked the clip and the text). Other stored clips holding the new text
// are absorbed: their pin and collection pass to this clip and their rows
// go. When secret detection is on and the new text is a secret, the clip
// and its duplicates leave the database and the clip stays in memory only,
// with a new negative id. Returns the clip's id afterwards. An index beyond
// the list is a programming error (panic).
std::expected<std::int64_t, HistoryError> update_text(Engine& engine, std::size_t index,
                                                      std::string new_text,
                                                      const ClipFormats& formats,
                                                      std::int64_t now, bool mark_used);

// Sets an expiry, delete-after-one-paste, or no expiry on clip `id`. Expiry
// times saturate: a huge `secs` means "far future", never a time in the past.
std::expected<void, HistoryError> apply_expiry(Engine& engine, std::int64_t id,
                                               const ExpiryArg& arg, std::int64_t now);

// Appends a clip (its digest made) to the list, notes its text in the text
// index and shares its source names with the clips that name the same
// applications: the way every clip joins the list once it is loaded.
Clip& append_clip(Engine& engine, Clip clip);

// The pin and collection commands: clone, change the clone, save its flags,
// and on success put it in place of the clip (on failure drop it).
Clip clone_clip(const Clip& clip);
// Writes `pinned`, `expires_at`, `burn_after_paste` and `collection_id` of
// the clip's row. Changes nothing in memory.
std::expected<void, HistoryError> save_clip_flags(Database& database, const Clip& clip);
inline void drop_clip(Clip clip) { (void)clip; }

// Deletes clip `id`: its row first (stored clips), then from the list. The
// caller prunes picture and icon files.
std::expected<void, HistoryError> delete_clip(Engine& engine, std::int64_t id);

// Removes every clip that is neither pinned nor in a collection and was
// created at or after `since` (memory-only ones included); returns how many.
std::expected<std::uint64_t, HistoryError> clear_since(Engine& engine, std::int64_t since);

// The texts of clips `ids` joined by the combine separator. InvalidText for
// no ids or more than 1000; NotFound, SecretProtected or NotText for the
// first id that fails. Changes nothing.
std::expected<CombinedClips, HistoryError> combine_clips(const Engine& engine,
                                                         std::span<const std::int64_t> ids);

// The distinct source bundle identifiers of all clips.
std::unordered_set<std::string> bundles_in_use(const std::vector<Clip>& clips);

}  // namespace tavo
