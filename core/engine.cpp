// Loading the history: every clip and collection is read and opened once at
// start; what does not open is removed from the file and counted.
#include "core/engine.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <limits>

#include "core/collections.h"
#include "core/search/digest.h"
#include "core/text.h"

namespace tavo {

namespace {

// The sixteenth column is the formatted flag: HTML or RTF exists. The
// formats themselves are read only when a clip is pasted.
constexpr std::string_view kClipQuery =
    "SELECT id, text, source_app, source_bundle, created_at, used_at, pinned, expires_at, "
    "burn_after_paste, collection_id, hash, image_width, image_height, image_bytes, files, "
    "html IS NOT NULL OR rtf IS NOT NULL FROM clips ORDER BY used_at DESC";

constexpr std::string_view kCollectionQuery =
    "SELECT id, name, color, position FROM collections ORDER BY position, id";

// A sealed text: opens, and opens to UTF-8.
std::optional<std::string> open_text(const VaultKeys& keys, FieldKind kind, ByteView sealed) {
  return open_sealed_text(keys, kind, sealed);
}

// Accepts exactly one flat JSON array of strings; anything else (another
// value, nesting, trailing text) fails without building a document.
class PathListReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<std::string> paths;

  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool string(string_t& s) override {
    if (depth_ != 1) return false;
    paths.push_back(std::move(s));
    return true;
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return false; }
  bool key(string_t&) override { return false; }
  bool end_object() override { return false; }
  bool start_array(std::size_t) override { return ++depth_ == 1; }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  int depth_ = 0;
};

// The file paths of a clip, or none when the stored list does not parse.
std::vector<std::string> parse_paths(std::string_view json) {
  PathListReader reader;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(json, &reader, nlohmann::json::input_format_t::json, true);
  } catch (...) {
    ok = false;
  }
  if (!ok) return {};
  return std::move(reader.paths);
}

std::expected<std::uint32_t, DbError> fit_u32(std::int64_t v, const char* column) {
  if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(DbError{SQLITE_MISMATCH,
                                   std::string("column ") + column + " is out of range for a picture"});
  }
  return static_cast<std::uint32_t>(v);
}

// Reads the picture columns of a row whose image_width is present.
std::expected<ImageMeta, DbError> read_image(const Statement& s, std::int64_t width) {
  auto hash = s.column_blob(10);
  if (!hash) return std::unexpected(hash.error());
  if (hash->size() != 32) return std::unexpected(DbError{SQLITE_MISMATCH, "a picture's hash is not 32 bytes long"});
  auto height = s.column_int(12);
  if (!height) return std::unexpected(height.error());
  auto bytes = s.column_int(13);
  if (!bytes) return std::unexpected(bytes.error());
  ImageMeta meta;
  std::copy(hash->begin(), hash->end(), meta.hash.begin());
  auto w = fit_u32(width, "image_width");
  auto h = fit_u32(*height, "image_height");
  auto b = fit_u32(*bytes, "image_bytes");
  if (!w) return std::unexpected(w.error());
  if (!h) return std::unexpected(h.error());
  if (!b) return std::unexpected(b.error());
  meta.width = *w;
  meta.height = *h;
  meta.bytes = *b;
  return meta;
}

std::expected<std::size_t, DbError> count_rows(Connection& c, std::string_view sql) {
  auto stmt = c.prepare_uncached(sql);
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return 0;
  auto n = stmt->column_int(0);
  if (!n) return std::unexpected(n.error());
  return static_cast<std::size_t>(std::max<std::int64_t>(*n, 0));
}

// The source names of a history: each distinct name is kept once and
// shared by every clip that names it.
struct SourceNames {
  NameTable& table;
  std::string buffer;  // the name last opened

  // A sealed name, opened into `out`; false when it does not open.
  bool open(const VaultKeys& keys, FieldKind kind, std::optional<ByteView> sealed, SharedName& out) {
    if (!sealed) return true;
    if (!open_sealed_text_into(keys, kind, *sealed, buffer)) return false;
    out = table.intern(buffer);
    return true;
  }
};

// Opens the sealed values of a row into `clip`, whose plain columns are
// set: its text, decrypted into the string the clip keeps, its source name
// and bundle identifier, shared through `names`, and its file list, then
// the clip's digest. False when one of them does not open.
bool open_clip(const VaultKeys& keys, Clip& clip, ByteView sealed_text, std::optional<ByteView> sealed_app,
               std::optional<ByteView> sealed_bundle, std::optional<ByteView> sealed_files, SourceNames& names) {
  auto text = open_text(keys, FieldKind::ClipText, sealed_text);
  if (!text) return false;
  clip.text = std::move(*text);
  if (!names.open(keys, FieldKind::ClipSourceApp, sealed_app, clip.source_app) ||
      !names.open(keys, FieldKind::ClipSourceBundle, sealed_bundle, clip.source_bundle)) {
    return false;
  }
  if (sealed_files) {
    auto list = open_text(keys, FieldKind::ClipFiles, *sealed_files);
    if (!list) return false;
    clip.files = parse_paths(*list);
  }
  search::refresh_digest(clip);
  return true;
}

#define TRY_READ(var, expr)                              \
  auto var = (expr);                                     \
  if (!var) return std::unexpected(std::move(var.error()))

// Appends every clip that opens to `clips`, newest used first, and the ids
// of the rows that do not open to `unreadable`. Each clip is made in its
// final place in `clips`, straight from the row: the sealed values are read
// where the file's pages hold them and open into the clip's own strings.
std::expected<void, DbError> read_clips(Connection& c, const VaultKeys& keys, std::vector<Clip>& clips,
                                        std::vector<std::int64_t>& unreadable, NameTable& source_names) {
  auto count = count_rows(c, "SELECT count(*) FROM clips");
  if (!count) return std::unexpected(count.error());
  clips.reserve(*count);

  auto stmt = c.prepare_uncached(kClipQuery);
  if (!stmt) return std::unexpected(stmt.error());
  const Statement& s = *stmt;
  SourceNames names{.table = source_names, .buffer = {}};
  for (;;) {
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;

    TRY_READ(id, s.column_int(0));
    TRY_READ(sealed_text, s.column_blob(1));
    TRY_READ(sealed_app, s.column_optional_blob(2));
    TRY_READ(sealed_bundle, s.column_optional_blob(3));
    TRY_READ(created_at, s.column_int(4));
    TRY_READ(used_at, s.column_int(5));
    TRY_READ(pinned, s.column_bool(6));
    TRY_READ(expires_at, s.column_optional_int(7));
    TRY_READ(burn, s.column_bool(8));
    TRY_READ(collection_id, s.column_optional_int(9));
    TRY_READ(width, s.column_optional_int(11));
    TRY_READ(sealed_files, s.column_optional_blob(14));
    TRY_READ(formatted, s.column_bool(15));
    std::optional<ImageMeta> image;
    if (*width) {
      TRY_READ(meta, read_image(s, **width));
      image = *meta;
    }

    Clip& clip = clips.emplace_back();
    clip.id = *id;
    clip.created_at = *created_at;
    clip.used_at = *used_at;
    clip.pinned = *pinned;
    clip.expires_at = *expires_at;
    clip.burn_after_paste = *burn;
    clip.collection_id = *collection_id;
    clip.formatted = *formatted;
    clip.secret = kNoSecret;
    if (image) clip.image = *image;
    if (!open_clip(keys, clip, *sealed_text, *sealed_app, *sealed_bundle, *sealed_files, names)) {
      unreadable.push_back(clip.id);
      clips.pop_back();
    }
  }
  return {};
}

std::expected<void, DbError> read_collections(Connection& c, const VaultKeys& keys,
                                              std::vector<Collection>& collections,
                                              std::vector<std::int64_t>& unreadable) {
  auto stmt = c.prepare_uncached(kCollectionQuery);
  if (!stmt) return std::unexpected(stmt.error());
  const Statement& s = *stmt;
  for (;;) {
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    TRY_READ(id, s.column_int(0));
    TRY_READ(sealed_name, s.column_blob(1));
    TRY_READ(color, s.column_text(2));
    TRY_READ(position, s.column_int(3));
    std::optional<std::string> name = open_text(keys, FieldKind::CollectionName, *sealed_name);
    if (!name) {
      unreadable.push_back(*id);
      continue;
    }
    collections.push_back(Collection{.id = *id, .name = std::move(*name), .color = std::string(*color),
                                     .position = *position});
  }
  return {};
}

#undef TRY_READ

}  // namespace

std::expected<Engine, HistoryError> load_history(Database database, Settings settings) {
  std::vector<Clip> clips;
  std::vector<std::int64_t> bad_clips;
  NameTable source_names;
  if (auto r = read_clips(database.connection, database.keys, clips, bad_clips, source_names); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = delete_ids(database, bad_clips); !r) return std::unexpected(r.error());
  database.unreadable = bad_clips.size();

  std::vector<Collection> collections;
  std::vector<std::int64_t> bad_collections;
  if (auto r = read_collections(database.connection, database.keys, collections, bad_collections); !r) {
    return std::unexpected(r.error());
  }
  for (const std::int64_t id : bad_collections) {
    if (auto r = remove_collection(database, id); !r) return std::unexpected(r.error());
    for (Clip& clip : clips) {
      if (clip.collection_id == id) clip.collection_id.reset();
    }
  }
  database.unreadable += bad_collections.size();
  // The last pages of the scan are of no use to what follows.
  database.connection.release_memory();

  return Engine{
      .last_clip = std::nullopt,
      .clips = std::move(clips),
      .collections = std::move(collections),
      .settings = normalize_settings(std::move(settings)),
      .matcher = search::Matcher(),
      .database = std::move(database),
      .next_temp_id = -1,
      .text_index = {},
      .source_names = std::move(source_names),
  };
}

std::expected<Engine, HistoryError> open_history(std::string_view path, const VaultKeys& keys, Settings settings) {
  auto connection = Connection::open(path);
  if (!connection) return std::unexpected(connection.error());
  auto database = prepare_database(std::move(*connection), keys);
  if (!database) return std::unexpected(database.error());
  return load_history(std::move(*database), std::move(settings));
}

}  // namespace tavo
