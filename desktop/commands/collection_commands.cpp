/*
 * Creates, renames, recolours and deletes collections and files clips into them. Each handler
 * parses its arguments before taking the history lock. Under the lock it finds the target, checks
 * the name or colour, writes a changed copy to the database, and puts the copy into memory only
 * after the write succeeded. Once the lock is released, finish or the create handler answers the
 * request, and only a success sends the change event.
 */
#include "desktop/commands/collection_commands.h"

#include <algorithm>
#include <cstdint>
#include <expected>
#include <limits>
#include <utility>

#include "core/clip_ops.h"
#include "core/collections.h"
#include "core/text.h"
#include "core/vault.h"
#include "desktop/commands/args.h"
#include "desktop/commands/command_effects.h"
#include "desktop/commands/state_access.h"

namespace tavo {
namespace {

// Shared by create and recolor so both refuse a colour with the same message.
std::string invalid_color() { return HistoryError::of(HistoryError::Kind::InvalidColor).message(); }

// Linear search by id; the caller compares the result with end() to detect an unknown id.
std::vector<Collection>::iterator find_collection(Engine& engine, std::int64_t id) {
  return std::ranges::find(engine.collections, id, &Collection::id);
}

// Accepts ASCII hexadecimal digits only, in either case.
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Stores the name sealed under the database keys as CollectionName, and the colour and position as
// they are. The new row id becomes the collection's id. A failed prepare or run returns its
// HistoryError and stores nothing.
std::expected<std::int64_t, HistoryError> insert_collection(Database& database, const Collection& collection) {
  auto stmt = database.connection.prepare("INSERT INTO collections (name, color, position) VALUES (?1, ?2, ?3)");
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind_blob(1, seal(database.keys, FieldKind::CollectionName, std::string_view(collection.name)))
      .bind_text(2, std::string_view(collection.color))
      .bind(3, collection.position);
  if (auto r = stmt->run(); !r) return std::unexpected(r.error());
  return database.connection.last_insert_rowid();
}

// One past the greatest position, 0 for the first; never wraps around.
std::int64_t next_position(const std::vector<Collection>& collections) {
  if (collections.empty()) return 0;
  // For positions {0, 5} the greatest is 5, so the new collection gets 6, not the count 2.
  const std::int64_t last = std::ranges::max(collections, {}, &Collection::position).position;
  return last == std::numeric_limits<std::int64_t>::max() ? last : last + 1;
}

// Answers the outcome; after a success every window hears of the change.
void finish(const CommandApp& app, Request& request, const std::expected<void, HistoryError>& result) {
  // A failure answers before emit_changed, so a refused or unwritten change sends no event.
  if (!result) return request.responder.fail(result.error().message());
  emit_changed(app);
  request.responder.ok_null();
}

}  // namespace

std::optional<std::string> checked_color(std::string_view color) {
  const std::string_view trimmed = text::trim(color);
  // The digits after '#'. The empty check keeps the subtraction from going below zero. For "
  // #A1b2C3 " the trimmed text is "#A1b2C3", giving 6 digits, which is accepted; "#abcd" gives 4
  // and is refused.
  const std::size_t digits = trimmed.size() - (trimmed.empty() ? 0 : 1);
  if (trimmed.empty() || trimmed.front() != '#') return std::nullopt;
  if (digits != 3 && digits != 6 && digits != 8) return std::nullopt;
  // A blank inside, as in "# abc", is not trimmed and fails here.
  if (!std::ranges::all_of(trimmed.substr(1), is_hex_digit)) return std::nullopt;
  return std::string(trimmed);
}

void handle_create_collection(const CommandApp& app, Request request) {
  auto name = text_arg(request, "name");
  if (!name) return request.responder.fail(name.error());
  auto color = text_arg(request, "color");
  if (!color) return request.responder.fail(color.error());

  std::int64_t id = 0;
  {
    auto engine = state_of(app).history_engine.lock();
    // The name is judged before the colour, so a bad name and a bad colour report the name.
    auto trimmed = check_collection_name(engine->collections, *name);
    if (!trimmed) return request.responder.fail(trimmed.error().message());
    auto checked = checked_color(*color);
    if (!checked) return request.responder.fail(invalid_color());
    // The position is taken under the same lock as the insert, so two creates cannot both read the
    // same greatest position.
    const std::int64_t position = next_position(engine->collections);
    Collection collection{.id = 0, .name = std::move(*trimmed), .color = std::move(*checked), .position = position};
    auto inserted = insert_collection(engine->database, collection);
    if (!inserted) return request.responder.fail(inserted.error().message());
    // The 0 in the collection above is replaced by the row id from the insert.
    collection.id = id = *inserted;
    engine->collections.push_back(std::move(collection));
  }
  emit_changed(app);
  request.responder.ok(id);
}

void handle_rename_collection(const CommandApp& app, Request request) {
  auto id = i64_arg(request, "id");
  if (!id) return request.responder.fail(id.error());
  auto name = text_arg(request, "name");
  if (!name) return request.responder.fail(name.error());

  std::expected<void, HistoryError> result;
  {
    auto engine = state_of(app).history_engine.lock();
    auto found = find_collection(*engine, *id);
    if (found == engine->collections.end()) {
      return request.responder.fail(HistoryError::collection_not_found(*id).message());
    }
    // Passing the collection's own id leaves its current name out of the uniqueness check, so
    // "Work" may become "WORK".
    auto trimmed = check_collection_name(engine->collections, *name, *id);
    if (!trimmed) return request.responder.fail(trimmed.error().message());
    // The change goes to a copy, so a failed save leaves the collection in memory as it was.
    Collection copy = *found;
    copy.name = std::move(*trimmed);
    result = save_collection(engine->database, copy);
    if (result) *found = std::move(copy);
  }
  finish(app, request, result);
}

void handle_recolor_collection(const CommandApp& app, Request request) {
  auto id = i64_arg(request, "id");
  if (!id) return request.responder.fail(id.error());
  auto color = text_arg(request, "color");
  if (!color) return request.responder.fail(color.error());

  std::expected<void, HistoryError> result;
  {
    auto engine = state_of(app).history_engine.lock();
    auto found = find_collection(*engine, *id);
    if (found == engine->collections.end()) {
      return request.responder.fail(HistoryError::collection_not_found(*id).message());
    }
    // The collection is looked up before the colour is checked, so an unknown id reports not found
    // even with a bad colour.
    auto checked = checked_color(*color);
    if (!checked) return request.responder.fail(invalid_color());
    Collection copy = *found;
    copy.color = std::move(*checked);
    result = save_collection(engine->database, copy);
    if (result) *found = std::move(copy);
  }
  finish(app, request, result);
}

void handle_delete_collection(const CommandApp& app, Request request) {
  auto id = i64_arg(request, "id");
  if (!id) return request.responder.fail(id.error());

  std::expected<void, HistoryError> result;
  {
    auto engine = state_of(app).history_engine.lock();
    auto found = find_collection(*engine, *id);
    if (found == engine->collections.end()) {
      return request.responder.fail(HistoryError::collection_not_found(*id).message());
    }
    // The clips are only changed in memory after the removal was written; on failure the
    // collection and its clips stay filed.
    result = remove_collection(engine->database, *id);
    if (result) {
      engine->collections.erase(found);
      // The clips stay, pins unchanged; their cleared expiry does not return.
      for (Clip& clip : engine->clips) {
        if (clip.collection_id == *id) clip.collection_id.reset();
      }
    }
  }
  finish(app, request, result);
}

void handle_set_collection(const CommandApp& app, Request request) {
  auto id = i64_arg(request, "id");
  if (!id) return request.responder.fail(id.error());
  auto collection = opt_i64_arg(request, "collection");
  if (!collection) return request.responder.fail(collection.error());

  std::expected<void, HistoryError> result;
  {
    auto engine = state_of(app).history_engine.lock();
    auto clip = std::ranges::find(engine->clips, *id, &Clip::id);
    // The checks run in this order: the clip, then the collection, then whether the clip is a
    // secret. A secret is refused even when the collection is null.
    if (clip == engine->clips.end()) return request.responder.fail(HistoryError::not_found(*id).message());
    // A null collection skips the existence check and means taking the clip out.
    if (*collection && find_collection(*engine, **collection) == engine->collections.end()) {
      return request.responder.fail(HistoryError::collection_not_found(**collection).message());
    }
    if (clip->secret != kNoSecret) {
      return request.responder.fail(HistoryError::of(HistoryError::Kind::SecretNotKept).message());
    }
    Clip copy = clone_clip(*clip);
    copy.collection_id = *collection;
    // Filing makes the clip permanent. Taking it out clears neither field, so an expiry already
    // cleared by filing does not return.
    if (*collection) {
      copy.expires_at.reset();
      copy.burn_after_paste = false;
    }
    // Only the copy is written; memory takes it after the write succeeded.
    result = save_clip_flags(engine->database, copy);
    if (result) *clip = std::move(copy);
  }
  finish(app, request, result);
}

}  // namespace tavo
