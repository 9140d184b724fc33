// The text step of a capture (append, replace, store), the stored-text
// refresh, memory-only secrets and the insert of a new row.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string_view>

#include "core/capture.h"
#include "core/clip_ops.h"
#include "core/guard/sources.h"
#include "core/search/digest.h"
#include "core/secrets.h"
#include "core/time.h"

namespace tavo {
namespace {

// Constant texts, so that the statement cache keeps them prepared.
constexpr std::string_view kInsertClip =
    "INSERT INTO clips (text, hash, source_app, source_bundle, created_at, used_at, pinned, "
    "expires_at, burn_after_paste, collection_id, image_width, image_height, image_bytes, files, "
    "html, rtf) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";
constexpr std::string_view kReplaceFormats = "UPDATE clips SET html = ?2, rtf = ?3 WHERE id = ?1";

std::optional<Bytes> seal_optional(const VaultKeys& keys, FieldKind kind,
                                   const std::optional<std::string>& plain) {
  if (!plain) return std::nullopt;
  return seal(keys, kind, std::string_view(*plain));
}

std::optional<Bytes> seal_optional(const VaultKeys& keys, FieldKind kind,
                                   const std::optional<Bytes>& plain) {
  if (!plain) return std::nullopt;
  return seal(keys, kind, ByteView(*plain));
}

ClipFormats formats_of(CapturedClip& capture) {
  return ClipFormats{std::move(capture.html), std::move(capture.rtf)};
}

bool is_plain_text(const Clip& clip) {
  return clip.secret == kNoSecret && !clip.image && clip.files.empty();
}

// The clip a text may merge into: the last capture's clip while it is
// alive, else the alive clip used last (the latest in the list on a tie).
std::optional<std::size_t> merge_target(const Engine& engine, std::int64_t now) {
  const auto& clips = engine.clips;
  if (engine.last_clip) {
    // Ids are unique, and the last capture's clip is usually at the end of
    // the list (new clips are appended): look from there.
    for (std::size_t i = clips.size(); i-- > 0;) {
      if (clips[i].id == *engine.last_clip) {
        if (is_alive(clips[i], now)) return i;
        break;
      }
    }
  }
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < clips.size(); ++i) {
    if (!is_alive(clips[i], now)) continue;
    if (!best || clips[i].used_at >= clips[*best].used_at) best = i;
  }
  return best;
}

// A longer selection of the same text, copied from the same app soon after.
// A pinned or collected clip is the user's keeper and is never rewritten:
// the longer text then becomes a clip of its own.
bool replaces(const Settings& settings, const Clip& target, const CapturedClip& capture,
              std::int64_t now) {
  if (!settings.replace_extended || target.pinned || target.collection_id) return false;
  if (!capture.source_bundle || !target.source_bundle || *capture.source_bundle != *target.source_bundle) {
    return false;
  }
  if (sat_sub(now, target.used_at) > secs_to_millis(settings.replace_window_secs)) return false;
  return capture.text.size() > target.text.size() &&
         capture.text.find(target.text) != std::string::npos;
}

// store_text's answer as the text step's.
std::expected<MergeOutcome, HistoryError> stored_text(Engine& engine, CapturedClip capture,
                                                      std::int64_t now) {
  auto kept = store_text(engine, std::move(capture), now);
  if (!kept) return std::unexpected(kept.error());
  return MergeOutcome{kept->created ? CaptureKind::New : CaptureKind::Refreshed, kept->clip_id};
}

std::string files_json(const std::vector<std::string>& files) {
  // Paths are UTF-8 by contract; replacing a stray invalid byte keeps this
  // from throwing and the row loadable.
  return nlohmann::json(files).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The first clip of the list that holds exactly `text` and is of the kind
// asked for; the list is read only when some clip may hold the text.
template <class Kind>
std::vector<Clip>::iterator find_holding(Engine& engine, std::string_view text, Kind kind) {
  const std::uint64_t hash = search::text_hash_of(text);
  if (!engine.text_index.may_hold(engine.clips, hash)) return engine.clips.end();
  return std::ranges::find_if(engine.clips,
                              [&](const Clip& clip) { return search::holds_text(clip, text, hash) && kind(clip); });
}

}  // namespace

std::expected<MergeOutcome, HistoryError> merge_or_store(Engine& engine, CapturedClip capture,
                                                         std::int64_t now, bool double_copy) {
  const auto target = merge_target(engine, now);
  if (!target || !is_plain_text(engine.clips[*target])) return stored_text(engine, std::move(capture), now);
  const Clip& clip = engine.clips[*target];
  const Settings& settings = engine.settings;

  if (double_copy) {
    std::string merged;
    merged.reserve(clip.text.size() + settings.merge_separator.size() + capture.text.size());
    merged.append(clip.text).append(settings.merge_separator).append(capture.text);
    if (!exceeds_chars(merged, settings.max_chars)) {
      auto id = update_text(engine, *target, std::move(merged), ClipFormats{}, now, true);
      if (!id) return std::unexpected(id.error());
      return MergeOutcome{CaptureKind::Appended, *id};
    }
  } else if (replaces(settings, clip, capture, now)) {
    std::string text = std::move(capture.text);
    auto id = update_text(engine, *target, std::move(text), formats_of(capture), now, true);
    if (!id) return std::unexpected(id.error());
    return MergeOutcome{CaptureKind::Replaced, *id};
  }

  return stored_text(engine, std::move(capture), now);
}

std::expected<KeptClip, HistoryError> store_text(Engine& engine, CapturedClip capture,
                                                 std::int64_t now) {
  // Only a plain text clip can hold this text: pictures and file lists keep
  // an empty text that must never match an empty capture.
  const auto found = find_holding(engine, capture.text, is_plain_text);
  const bool formats_present = capture.html || capture.rtf;

  if (found == engine.clips.end()) {
    Clip clip;
    clip.text = std::move(capture.text);
    clip.source_app = std::move(capture.source_app);
    clip.source_bundle = std::move(capture.source_bundle);
    clip.created_at = now;
    clip.used_at = now;
    clip.formatted = formats_present;
    auto id = insert_clip(engine.database, clip, formats_of(capture));
    if (!id) return std::unexpected(id.error());
    clip.id = *id;
    search::refresh_digest(clip);
    append_clip(engine, std::move(clip));
    return KeptClip{*id, true};
  }

  Clip& clip = *found;
  Database& database = engine.database;
  const SourceChoices& choices = engine.settings.paste_sources;

  // A clip first copied from a listed paste source (a browser, a chat…)
  // keeps that source, so the paste guard still treats the text as
  // outside text, unless this copy comes from a listed source as well.
  const bool keep_source = clip.source_bundle && source_listed(*clip.source_bundle, choices) &&
                           !(capture.source_bundle && source_listed(*capture.source_bundle, choices));

  // A keeper that already has formats keeps them.
  if (!((clip.pinned || clip.collection_id) && clip.formatted)) {
    auto stmt = database.connection.prepare(kReplaceFormats);
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, clip.id)
        .bind_blob(2, seal_optional(database.keys, FieldKind::ClipHtml, capture.html))
        .bind_blob(3, seal_optional(database.keys, FieldKind::ClipRtf, capture.rtf));
    if (auto ran = stmt->run(); !ran) return std::unexpected(ran.error());
    clip.formatted = formats_present;
  }

  static const std::optional<std::string> kNone;
  const auto& app = keep_source ? kNone : capture.source_app;
  const auto& bundle = keep_source ? kNone : capture.source_bundle;
  if (auto done = touch_clip(database, clip.id, now, app, bundle); !done) {
    return std::unexpected(done.error());
  }
  clip.used_at = now;
  if (!keep_source && capture.source_app) {
    clip.source_app = std::move(capture.source_app);
    clip.source_bundle = std::move(capture.source_bundle);
    search::refresh_digest(clip);
  }
  return KeptClip{clip.id, false};
}

KeptClip keep_secret(Engine& engine, CapturedClip capture, SecretKind kind, std::int64_t now) {
  const std::int64_t ttl_secs = kind == SecretKind::Concealed ? engine.settings.concealed_ttl_secs
                                                              : engine.settings.secret_ttl_secs;
  // Saturating: a huge lifetime means "far future", never an expiry that
  // wrapped into the past.
  const std::int64_t expiry = sat_add(now, secs_to_millis(ttl_secs));

  const auto found = find_holding(engine, capture.text, [](const Clip& clip) { return clip.secret != kNoSecret; });
  if (found != engine.clips.end()) {
    found->used_at = now;
    found->expires_at = expiry;
    return KeptClip{found->id, false};
  }

  Clip clip;
  clip.id = engine.next_temp_id--;
  clip.text = std::move(capture.text);
  clip.source_app = std::move(capture.source_app);
  clip.source_bundle = std::move(capture.source_bundle);
  clip.expires_at = expiry;
  clip.created_at = now;
  clip.used_at = now;
  clip.secret = static_cast<std::uint8_t>(kind);
  search::refresh_digest(clip);
  const std::int64_t id = clip.id;
  append_clip(engine, std::move(clip));
  return KeptClip{id, true};
}

std::expected<std::int64_t, HistoryError> insert_clip(Database& database, const Clip& clip,
                                                      const ClipFormats& formats) {
  const VaultKeys& keys = database.keys;
  Hash32 hash;
  if (clip.image) {
    hash = clip.image->hash;
  } else if (!clip.files.empty()) {
    hash = files_hash(keys, clip.files);
  } else {
    hash = text_hash(keys, clip.text);
  }

  const Bytes text = seal(keys, FieldKind::ClipText, std::string_view(clip.text));
  std::optional<Bytes> files;
  if (!clip.files.empty()) files = seal(keys, FieldKind::ClipFiles, std::string_view(files_json(clip.files)));
  std::optional<std::int64_t> width, height, bytes;
  if (clip.image) {
    width = clip.image->width;
    height = clip.image->height;
    bytes = clip.image->bytes;
  }

  auto stmt = database.connection.prepare(kInsertClip);
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind_blob(1, ByteView(text))
      .bind_blob(2, ByteView(hash))
      .bind_blob(3, seal_optional(keys, FieldKind::ClipSourceApp, clip.source_app))
      .bind_blob(4, seal_optional(keys, FieldKind::ClipSourceBundle, clip.source_bundle))
      .bind(5, clip.created_at)
      .bind(6, clip.used_at)
      .bind_bool(7, clip.pinned)
      .bind(8, clip.expires_at)
      .bind_bool(9, clip.burn_after_paste)
      .bind(10, clip.collection_id)
      .bind(11, width)
      .bind(12, height)
      .bind(13, bytes)
      .bind_blob(14, files)
      .bind_blob(15, seal_optional(keys, FieldKind::ClipHtml, formats.html))
      .bind_blob(16, seal_optional(keys, FieldKind::ClipRtf, formats.rtf));
  if (auto ran = stmt->run(); !ran) return std::unexpected(ran.error());
  return database.connection.last_insert_rowid();
}

}  // namespace tavo
