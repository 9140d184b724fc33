/*
 * Checks a collection name, and writes a collection's new fields or its removal to the database,
 * leaving the engine's in-memory list to the caller.
 */
#include "core/collections.h"

#include "core/text.h"
#include "core/vault.h"

namespace tavo {

std::expected<std::string, HistoryError> check_collection_name(const std::vector<Collection>& collections,
                                                              std::string_view name,
                                                              std::optional<std::int64_t> leave_out) {
  const std::string_view trimmed = text::trim(name);
  const auto invalid = std::unexpected(HistoryError::of(HistoryError::Kind::InvalidName));
  // char_count counts characters, not bytes: forty "é" (eighty bytes) pass, and a forty-first
  // character fails.
  if (trimmed.empty() || text::char_count(trimmed) > kMaxCollectionNameChars) return invalid;
  // Both sides are fully lower-cased, so "work" clashes with an existing "Work".
  const std::string lowered = text::full_lower(trimmed);
  for (const Collection& other : collections) {
    // leave_out lets a renamed collection keep its own name in another case.
    if (leave_out && other.id == *leave_out) continue;
    if (text::full_lower(other.name) == lowered) return invalid;
  }
  // The trimmed name keeps its original case; only the comparison is lower-cased.
  return std::string(trimmed);
}

std::expected<void, HistoryError> save_collection(Database& database, const Collection& collection) {
  auto stmt = database.connection.prepare(
      "UPDATE collections SET name = ?2, color = ?3, position = ?4 WHERE id = ?1");
  if (!stmt) return std::unexpected(stmt.error());
  // Only the name is sealed; the colour is stored as plain text.
  stmt->bind(1, collection.id)
      .bind_blob(2, seal(database.keys, FieldKind::CollectionName, std::string_view(collection.name)))
      .bind_text(3, std::string_view(collection.color))
      .bind(4, collection.position);
  if (auto r = stmt->run(); !r) return std::unexpected(r.error());
  return {};
}

std::expected<void, HistoryError> remove_collection(Database& database, std::int64_t id) {
  // Clips are unfiled before the row goes, so no clip ever names a missing collection.
  return with_transaction(database.connection, [id](Connection& c) -> std::expected<void, DbError> {
    if (auto r = execute_with_id(c, "UPDATE clips SET collection_id = NULL WHERE collection_id = ?1", id); !r) {
      return std::unexpected(r.error());
    }
    if (auto r = execute_with_id(c, "DELETE FROM collections WHERE id = ?1", id); !r) {
      return std::unexpected(r.error());
    }
    return {};
  });
}

}  // namespace tavo
