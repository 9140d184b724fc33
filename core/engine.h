#pragma once
// The history engine: every clip and collection in memory, the capture
// settings, the search matcher and the database they mirror.
//
// Thread safety: none of its own. The application keeps the one Engine
// behind the history lock; every operation on it runs with that lock held.
//
// Rule of every operation that changes the history: the database statement
// (or its one transaction) runs first, and memory changes only after it
// succeeded, so a failure leaves memory exactly as it was.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "core/database.h"
#include "core/model.h"
#include "core/search/matcher.h"
#include "core/text_index.h"
#include "core/vault.h"

namespace tavo {

struct Engine {
  // The clip the last capture created or extended (target of a fast append
  // or a replacement); absent after loading.
  std::optional<std::int64_t> last_clip;
  // Loaded newest `used_at` first; clips created later are appended, changed
  // clips keep their place; nothing re-sorts it.
  std::vector<Clip> clips;
  // Ordered by position, then id.
  std::vector<Collection> collections;
  Settings settings;  // normalised
  search::Matcher matcher;
  Database database;
  // The id of the next memory-only clip: -1, -2, …
  std::int64_t next_temp_id = -1;
  // Which texts `clips` may hold, for the identical-text checks of capture
  // and editing (core/text_index.h: made from the list on first use).
  TextIndex text_index;
  // The source names the clips share: filled by loading, and every clip
  // added later names its applications through it (core/clip_ops.h).
  NameTable source_names;
};

// Reads every clip and collection once, opens their sealed fields and keeps
// the result in memory. Rows whose sealed values do not open (or do not open
// to UTF-8) are deleted from the file and counted in
// `database.unreadable`; so are collections, whose clips then leave them.
// A wrong column type fails the loading with Db.
std::expected<Engine, HistoryError> load_history(Database database, Settings settings);

// Opens "tavo.db" (or any path SQLite takes), prepares it and loads it.
std::expected<Engine, HistoryError> open_history(std::string_view path, const VaultKeys& keys,
                                                 Settings settings);

}  // namespace tavo
