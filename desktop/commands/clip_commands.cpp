/*
 * Handles the commands that read and change single clips or the whole history: reading text,
 * editing, combining, deleting, pinning, setting expiry, checking a clip's files and clearing.
 * Handlers with arguments read them before touching state and answer the first argument error.
 * Each then locks the history engine for one short block, looks up clips by id in the engine's
 * clip list, and copies out what it needs. File pruning, change notices and disk checks happen
 * after that block ends. Secret clips, and clips holding an image or files, are refused wherever
 * text is required.
 */
#include "desktop/commands/clip_commands.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/capture.h"
#include "core/clip_ops.h"
#include "core/secrets.h"
#include "core/text.h"
#include "desktop/state/context.h"
#include "desktop/commands/args.h"
#include "desktop/commands/command_effects.h"
#include "desktop/commands/state_access.h"
#include "desktop/paste/clip_output.h"

namespace tavo {
namespace {

constexpr std::string_view kChangedWhileEditing = "the clip changed while it was being edited";

// Linear search by id. It returns engine.clips.end() when no clip has that id, so callers must
// compare against end before dereferencing.
std::vector<Clip>::iterator find_clip(Engine& engine, std::int64_t id) {
  return std::ranges::find(engine.clips, id, &Clip::id);
}

// Why a clip's text may not be read for editing or merging, if it may not.
std::optional<HistoryError> text_refusal(const Clip& clip) {
  // The secret check comes first, so a secret that is also an image reports SecretProtected rather
  // than NotText.
  if (clip.secret != kNoSecret) return HistoryError::of(HistoryError::Kind::SecretProtected);
  if (clip.image || !clip.files.empty()) return HistoryError::of(HistoryError::Kind::NotText);
  return std::nullopt;
}

}  // namespace

void handle_clip_text(const CommandApp& app, Request request) {
  auto id = i64_arg(request, "id");
  if (!id) return request.responder.fail(id.error());
  std::string text;
  {
    auto engine = state_of(app).history_engine.lock();
    auto clip = find_clip(*engine, *id);
    if (clip == engine->clips.end()) return request.responder.fail(HistoryError::not_found(*id).message());
    if (auto refusal = text_refusal(*clip)) return request.responder.fail(refusal->message());
    // The text is copied out so the answer can be sent after the lock is released.
    text = clip->text;
  }
  request.responder.ok(text);
}

void handle_edit_clip(const CommandApp& app, Request request) {
  auto id = i64_arg(request, "id");
  if (!id) return request.responder.fail(id.error());
  auto original = text_arg(request, "original");
  if (!original) return request.responder.fail(original.error());
  auto text = text_arg(request, "text");
  if (!text) return request.responder.fail(text.error());

  // The time is read before the lock is taken, so the lock is not held any longer than the lookup
  // and update need.
  const std::int64_t now = now_ms(app);
  std::expected<std::int64_t, HistoryError> result;
  {
    auto engine = state_of(app).history_engine.lock();
    auto clip = find_clip(*engine, *id);
    if (clip == engine->clips.end()) return request.responder.fail(HistoryError::not_found(*id).message());
    if (auto refusal = text_refusal(*clip)) return request.responder.fail(refusal->message());
    // This is an optimistic check: the page sends the text it started editing from. If the stored
    // text has changed since then, for example through a merge, the edit is refused instead of
    // overwriting the newer text.
    if (clip->text != *original) return request.responder.fail(kChangedWhileEditing);
    // A text of only whitespace counts as empty, and anything over the engine's max_chars setting
    // is refused with the same InvalidText error.
    if (text::trim(*text).empty() || exceeds_chars(*text, engine->settings.max_chars)) {
      return request.responder.fail(HistoryError::of(HistoryError::Kind::InvalidText).message());
    }
    // An unchanged text answers the same id without writing anything.
    if (*text == clip->text) return request.responder.ok(*id);
    // The position is computed from the iterator while the lock still holds, because update_text
    // takes an index, not an id.
    const auto index = static_cast<std::size_t>(clip - engine->clips.begin());
    result = update_text(*engine, index, std::move(*text), ClipFormats{}, now, false);
  }
  if (!result) return request.responder.fail(result.error().message());
  request.responder.ok(*result);
}

void handle_save_combined(const CommandApp& app, Request request) {
  auto ids = ids_arg(request, "ids");
  if (!ids) return request.responder.fail(ids.error());

  const std::int64_t now = now_ms(app);
  std::expected<std::int64_t, HistoryError> result;
  {
    auto engine = state_of(app).history_engine.lock();
    // combine_clips reports any error for the given ids, and that error is answered as-is. The
    // length limit is then checked on the joined text, because the parts can each fit while the
    // whole does not.
    auto combined = combine_clips(*engine, *ids);
    if (!combined) return request.responder.fail(combined.error().message());
    if (exceeds_chars(combined->text, engine->settings.max_chars)) {
      return request.responder.fail(HistoryError::of(HistoryError::Kind::InvalidText).message());
    }
    CapturedClip capture;
    capture.text = std::move(combined->text);
    // The combined clip is stored as if the app itself had copied it, under the product name and
    // identifier.
    capture.source_app = std::string(kProductName);
    capture.source_bundle = std::string(kAppIdentifier);
    // When the detect_secrets setting is on, a combined text that looks like a secret is kept
    // through keep_secret and never reaches store_text. When the setting is off, everything goes
    // to store_text.
    const std::uint8_t secret = engine->settings.detect_secrets ? detect_secret(capture.text) : kNoSecret;
    if (secret != kNoSecret) {
      result = keep_secret(*engine, std::move(capture), static_cast<SecretKind>(secret), now).clip_id;
    } else {
      auto kept = store_text(*engine, std::move(capture), now);
      if (kept) result = kept->clip_id;
      else result = std::unexpected(std::move(kept.error()));
    }
  }
  if (!result) return request.responder.fail(result.error().message());
  request.responder.ok(*result);
}

void handle_delete(const CommandApp& app, Request request) {
  auto id = i64_arg(request, "id");
  if (!id) return request.responder.fail(id.error());
  std::expected<void, HistoryError> result;
  {
    auto engine = state_of(app).history_engine.lock();
    result = delete_clip(*engine, *id);
  }
  if (!result) return request.responder.fail(result.error().message());
  // Pruning runs only after a successful delete and outside the lock, so files no longer used by
  // any clip can be removed without blocking other commands.
  prune_unused_files(app);
  request.responder.ok_null();
}

void handle_toggle_pin(const CommandApp& app, Request request) {
  auto id = i64_arg(request, "id");
  if (!id) return request.responder.fail(id.error());
  bool pinned = false;
  {
    auto engine = state_of(app).history_engine.lock();
    auto clip = find_clip(*engine, *id);
    if (clip == engine->clips.end()) return request.responder.fail(HistoryError::not_found(*id).message());
    // Secrets live only briefly in memory; a pin would keep them.
    if (clip->secret != kNoSecret) return request.responder.ok(false);
    // The change is made on a copy and saved to the database first. The clip in memory is replaced
    // only when the save succeeds, so a failed save leaves memory and database in agreement.
    Clip copy = clone_clip(*clip);
    copy.pinned = !copy.pinned;
    // Pinning clears both the expiry time and burn-after-paste, so a pinned clip cannot vanish.
    // Unpinning does not bring them back.
    if (copy.pinned) {
      copy.expires_at.reset();
      copy.burn_after_paste = false;
    }
    if (auto saved = save_clip_flags(engine->database, copy); !saved) {
      return request.responder.fail(saved.error().message());
    }
    pinned = copy.pinned;
    *clip = std::move(copy);
  }
  request.responder.ok(pinned);
}

void handle_set_expiry(const CommandApp& app, Request request) {
  auto id = i64_arg(request, "id");
  if (!id) return request.responder.fail(id.error());
  auto expiry = expiry_arg(request, "expiry");
  if (!expiry) return request.responder.fail(expiry.error());
  const std::int64_t now = now_ms(app);
  std::expected<void, HistoryError> result;
  {
    auto engine = state_of(app).history_engine.lock();
    result = apply_expiry(*engine, *id, *expiry, now);
  }
  if (!result) return request.responder.fail(result.error().message());
  request.responder.ok_null();
}

void handle_files_exist(const CommandApp& app, Request request) {
  auto id = i64_arg(request, "id");
  if (!id) return request.responder.fail(id.error());
  const std::int64_t now = now_ms(app);
  std::vector<std::string> paths;
  {
    auto engine = state_of(app).history_engine.lock();
    auto clip = find_clip(*engine, *id);
    // A missing or no longer alive clip leaves paths empty, and the answer is then an empty array
    // rather than an error.
    if (clip != engine->clips.end() && is_alive(*clip, now)) paths = clip->files;
  }
  // The disk is looked at without the lock: a slow volume holds up no one.
  auto flags = nlohmann::ordered_json::array();
  // The flags follow the order of the clip's file list, one per path.
  for (const bool present : file_exists_flags(paths)) flags.push_back(present);
  request.responder.ok(flags);
}

void handle_history_saved(const CommandApp& app, Request request) {
  // Also false while copies cannot be stored, so the pages warn about it.
  const AppState& state = state_of(app);
  request.responder.ok(state.history_saved.load() && !state.storing_fails.load());
}

void handle_clear_history(const CommandApp& app, Request request) {
  std::expected<std::uint64_t, HistoryError> removed;
  {
    auto engine = state_of(app).history_engine.lock();
    // The smallest int64 as the start point makes the clear cover every stored time. The count of
    // removed clips is answered.
    removed = clear_since(*engine, std::numeric_limits<std::int64_t>::min());
  }
  if (!removed) return request.responder.fail(removed.error().message());
  // Pruning and the change notice run only after a successful clear and outside the lock. The
  // pages learn of the change before they get the count.
  prune_unused_files(app);
  emit_changed(app);
  request.responder.ok(*removed);
}

}  // namespace tavo
