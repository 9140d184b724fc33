#pragma once
// Collections: the rule for a collection's name, and the database side of
// saving and removing one. The collection commands keep the engine's list in
// step after these succeed; nothing here touches memory.
//
// Thread safety: none; called with the engine's lock held.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/database.h"
#include "core/model.h"

namespace tavo {

inline constexpr std::size_t kMaxCollectionNameChars = 40;

// The name trimmed of white space, or InvalidName when it is empty, longer
// than 40 characters, or equal after full lower-casing to the name of
// another collection (the one with id `leave_out` is not compared).
std::expected<std::string, HistoryError> check_collection_name(
    const std::vector<Collection>& collections, std::string_view name,
    std::optional<std::int64_t> leave_out = std::nullopt);

// Writes the sealed name, the colour and the position to the collection's
// row. A missing row is no error.
std::expected<void, HistoryError> save_collection(Database& database, const Collection& collection);

// In one transaction: every clip leaves the collection, then its row goes.
std::expected<void, HistoryError> remove_collection(Database& database, std::int64_t id);

// Releases a collection record.
inline void drop_collection(Collection collection) { (void)collection; }

}  // namespace tavo
