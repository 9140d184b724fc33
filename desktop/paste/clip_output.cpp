/*
 * Moves clips from the history onto the general pasteboard. put_clip finds the clip while holding
 * the history lock. A picture is read from the images folder, a file list is cut down to the paths
 * that still exist, and anything else is text, with its stored HTML and RTF when asked. It then
 * marks the clip pasted and records usage, drops the lock, and writes through put_image, put_files
 * or write_pasteboard. put_combined joins the texts of several clips and marks each one. put_image
 * and put_files clear the pasteboard first and store the clear's change count as the program's own
 * write.
 */
#include "desktop/paste/clip_output.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>

#include "core/clip_ops.h"
#include "core/guard/classifier.h"
#include "core/panic.h"
#include "core/secrets.h"
#include "core/text.h"
#include "desktop/capture/local_path.h"
#include "desktop/capture/pasteboard_writer.h"
#include "desktop/capture/picture_files.h"

namespace tavo {
namespace {

// The three shapes a clip can leave in. put_clip fills one while it holds the history lock and
// writes it after the lock is released.
struct TextOut {
  std::string text;
  ClipFormats formats;
  bool concealed = false;
  GuardVerdict verdict = kEmptyVerdict;
};
struct PictureOut {
  Bytes png;
};
struct FilesOut {
  std::vector<std::string> paths;
};

std::string history_text(const HistoryError& e) { return e.message(); }

// The stored HTML and RTF of a formatted clip, opened.
std::expected<ClipFormats, std::string> stored_formats(Engine& engine, std::int64_t id) {
  // Reads both columns of one row. A NULL column is skipped and leaves that format empty. A sealed
  // value that will not open fails the whole read as Unreadable.
  auto statement = engine.database.connection.prepare("SELECT html, rtf FROM clips WHERE id = ?1");
  if (!statement) return std::unexpected(history_text(statement.error()));
  statement->bind(1, id);
  auto row = statement->step();
  if (!row) return std::unexpected(history_text(row.error()));
  // step gives an empty row when the id has no row, and that becomes a DbError carrying
  // SQLITE_DONE.
  if (!*row) return std::unexpected(history_text(DbError{SQLITE_DONE, "Query returned no rows"}));

  ClipFormats formats;
  // Indexed by column: column 0 is HTML and column 1 is RTF, and each is opened with its own field
  // kind.
  const FieldKind kinds[2] = {FieldKind::ClipHtml, FieldKind::ClipRtf};
  for (int col = 0; col < 2; ++col) {
    auto blob = statement->column_optional_blob(col);
    if (!blob) return std::unexpected(history_text(blob.error()));
    if (!*blob) continue;
    auto opened = open_sealed(engine.database.keys, kinds[col], **blob);
    if (!opened) return std::unexpected(history_text(HistoryError::of(HistoryError::Kind::Unreadable)));
    (col == 0 ? formats.html : formats.rtf) = std::move(*opened);
  }
  return formats;
}

std::int64_t now_of(const Platform& platform) {
  // Both getters stop the program with panic when the platform lacks the service, so callers never
  // see a null.
  if (!platform.clock) panic("pasteboard output needs the clock");
  return platform.clock->now_ms();
}

Pasteboard& pasteboard_of(const Platform& platform) {
  if (!platform.pasteboard) panic("pasteboard output needs the pasteboard");
  return *platform.pasteboard;
}

bool url_keeps(unsigned char c) {
  // Letters, digits, "-._~", '/' and the sub-delimiters with ':' and '@' pass unchanged. Space,
  // '%', '?', '#' and every byte of 0x80 or above are percent-encoded.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~/!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::expected<void, std::string> put_clip(AppState& state, const Platform& platform, std::int64_t id,
                                          const UseContext& use, bool formatted) {
  // A variant starts as its first alternative, so a clip with no picture and no files stays a
  // TextOut.
  std::variant<TextOut, PictureOut, FilesOut> out;
  {
    auto engine = state.history_engine.lock();
    auto it = std::ranges::find(engine->clips, id, &Clip::id);
    if (it == engine->clips.end()) return std::unexpected(history_text(HistoryError::not_found(id)));
    const Clip& clip = *it;

    if (clip.image) {
      auto png = read_picture(state.images_dir, state.file_keys, clip.image->hash);
      // These early returns come before mark_pasted, so a missing picture or vanished files leave
      // the clip unmarked and the pasteboard untouched.
      if (!png) return std::unexpected("the picture is missing");
      out = PictureOut{std::move(*png)};
    } else if (!clip.files.empty()) {
      const std::vector<bool> exists = file_exists_flags(clip.files);
      FilesOut files;
      for (std::size_t i = 0; i < clip.files.size(); ++i) {
        if (exists[i]) files.paths.push_back(clip.files[i]);
      }
      if (files.paths.empty()) return std::unexpected("the files are gone");
      out = std::move(files);
    }

    ClipFormats formats;
    if (formatted) {
      // A formatted paste also answers "not found" for a clip that is no longer alive at the
      // current clock time.
      if (!is_alive(clip, now_of(platform))) return std::unexpected(history_text(HistoryError::not_found(id)));
      if (clip.formatted) {
        auto found = stored_formats(*engine, id);
        if (!found) return std::unexpected(found.error());
        formats = std::move(*found);
      }
    }

    // Read before mark_pasted, which may remove the clip.
    const std::uint8_t secret = clip.secret;
    const std::optional<std::string> source = clip.source_bundle;

    const std::int64_t now = now_of(platform);
    const std::int64_t ids[1] = {id};
    // The usage delta is computed before mark_pasted, because marking may delete a
    // burn-after-paste clip.
    const UsageDelta delta = usage_for_use(*engine, ids, use);
    // mark_pasted returns the clip's text. Only the text branch uses it; pictures and files
    // discard it.
    auto text = mark_pasted(*engine, id, now);
    if (!text) return std::unexpected(history_text(text.error()));
    record_usage(*engine, delta, static_cast<std::uint64_t>(now));

    if (std::holds_alternative<TextOut>(out)) {
      TextOut t;
      t.concealed = secret != kNoSecret;
      // A Concealed secret skips the paste guard and gets the empty verdict. Every other secret
      // kind is still assessed against the configured paste sources.
      t.verdict = secret == static_cast<std::uint8_t>(SecretKind::Concealed)
                      ? kEmptyVerdict
                      : assess_paste(*text, source ? std::optional<std::string_view>(*source) : std::nullopt,
                                     engine->settings.paste_sources);
      t.text = std::move(*text);
      t.formats = std::move(formats);
      out = std::move(t);
    }
  }

  // The history lock ended with the block above, so the pasteboard is written without holding it.
  Pasteboard& pasteboard = pasteboard_of(platform);
  if (auto* t = std::get_if<TextOut>(&out)) {
    write_pasteboard(state, pasteboard, t->text, t->formats, t->concealed);
    // own_write_count is loaded after the write, so the guard's record carries the count current
    // at that moment.
    record_own_paste(state, state.own_write_count.load(), t->verdict, id);
  } else if (auto* p = std::get_if<PictureOut>(&out)) {
    put_image(state, pasteboard, platform.image_codec.get(), p->png);
  } else {
    put_files(state, pasteboard, std::get<FilesOut>(out).paths);
  }
  return {};
}

std::expected<void, std::string> put_combined(AppState& state, const Platform& platform,
                                              std::span<const std::int64_t> ids, const UseContext& use) {
  CombinedClips combined;
  bool concealed = false;
  std::optional<std::string> failure;
  {
    auto engine = state.history_engine.lock();
    const std::int64_t now = now_of(platform);
    // Usage is computed for all ids before any clip is marked.
    const UsageDelta delta = usage_for_use(*engine, ids, use);
    auto joined = combine_clips(*engine, ids);
    if (!joined) return std::unexpected(history_text(joined.error()));
    combined = std::move(*joined);
    // An over-long joined text fails here, before anything is marked or written.
    if (exceeds_chars(combined.text, engine->settings.max_chars)) {
      return std::unexpected(history_text(HistoryError::of(HistoryError::Kind::InvalidText)));
    }
    std::size_t marked = 0;
    // Clips are marked in the order of combined.ids, and marking stops at the first failure.
    for (const std::int64_t id : combined.ids) {
      auto done = mark_pasted(*engine, id, now);
      if (!done) {
        failure = history_text(done.error());
        break;
      }
      ++marked;
    }
    // Clips marked before a failure may be gone (delete after one paste):
    // their joined text still goes to the pasteboard so nothing is lost.
    if (failure && marked == 0) return std::unexpected(*failure);
    concealed = engine->settings.detect_secrets && detect_secret(combined.text) != kNoSecret;
    // Usage is counted only when every clip was marked. Example: with two ids, the first marked
    // and the second failing, the text is still written, no usage is recorded, and the error is
    // returned.
    if (!failure) record_usage(*engine, delta, static_cast<std::uint64_t>(now));
  }
  write_pasteboard(state, pasteboard_of(platform), combined.text, {}, concealed);
  if (failure) return std::unexpected(*failure);
  return {};
}

std::int64_t put_image(AppState& state, Pasteboard& pasteboard, ImageCodec* codec, ByteView png) {
  // The change count of the clear is stored before any data is set, so the watcher treats the
  // coming change as the program's own.
  const std::int64_t count = pasteboard.clear();
  state.own_write_count.exchange(count);
  pasteboard.set_data(kPasteboardPng, png);
  if (codec) {
    // The TIFF is added only when a codec is present and the conversion succeeds. Without it the
    // pasteboard holds the PNG alone.
    if (auto tiff = codec->png_to_tiff(png)) pasteboard.set_data(kPasteboardTiff, *tiff);
  }
  return count;
}

std::int64_t put_files(AppState& state, Pasteboard& pasteboard, std::span<const std::string> paths) {
  const std::int64_t count = pasteboard.clear();
  state.own_write_count.exchange(count);
  std::vector<PasteboardItem> items;
  items.reserve(paths.size());
  for (const std::string& path : paths) {
    const std::string url = file_url_of(path);
    PasteboardItem item;
    item.entries.emplace_back(std::string(kPasteboardFileUrl), Bytes(url.begin(), url.end()));
    items.push_back(std::move(item));
  }
  // All items go out in one write, in the order of the paths.
  pasteboard.write_items(items);
  return count;
}

std::string file_url_of(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (url_keeps(c)) {
      url.push_back(ch);
    } else {
      url.push_back('%');
      // High nibble first, then low, in uppercase hex: '#' (0x23) becomes "%23".
      url.push_back(kHex[c >> 4]);
      url.push_back(kHex[c & 0xF]);
    }
  }
  return url;
}

std::vector<bool> file_exists_flags(std::span<const std::string> paths) {
  std::vector<bool> out;
  out.reserve(paths.size());
  for (const std::string& path : paths) {
    // A path that is not local is counted as present without touching the filesystem.
    if (!is_local_path(path)) {
      out.push_back(true);
      continue;
    }
    std::error_code ec;
    // status follows links, so a dangling link reads false. Any error, such as missing permission,
    // also reads false.
    const auto status = std::filesystem::status(std::filesystem::path(path), ec);
    out.push_back(!ec && std::filesystem::exists(status));
  }
  return out;
}

void record_own_paste(AppState& state, std::int64_t count, GuardVerdict verdict, std::int64_t id) {
  // Overwrites the whole last-capture record as stored, tying the clip id to the change count and
  // verdict.
  state.last_capture.replace(LastCapture{.state = LastCapture::kStored, .clip_id = id, .change_count = count,
                                         .verdict = verdict});
}

}  // namespace tavo
