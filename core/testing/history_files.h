#pragma once
// Test helpers for history files: a temporary folder, raw file reads, and a
// writer of sealed clip rows that goes straight to SQL (so tests of loading
// do not depend on the capture code). Header-only; tests only.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/database.h"
#include "core/vault.h"

namespace tavo::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavo-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline VaultKeys keys_from(std::uint8_t seed) {
  std::array<std::uint8_t, 32> root{};
  root.fill(seed);
  return derive_vault_keys(root);
}

inline Connection open_or_die(const std::string& path) {
  auto c = Connection::open(path);
  if (!c) {
    ADD_FAILURE() << c.error().message;
    std::abort();
  }
  return std::move(*c);
}

inline void exec_or_fail(Connection& c, std::string_view sql) {
  auto r = c.execute_batch(sql);
  ASSERT_TRUE(r.has_value()) << r.error().message << " in: " << sql;
}

inline std::int64_t query_int(Connection& c, std::string_view sql) {
  auto s = c.prepare_uncached(sql);
  if (!s) {
    ADD_FAILURE() << s.error().message;
    return -1;
  }
  auto row = s->step();
  if (!row || !*row) return -1;
  auto v = s->column_int(0);
  return v ? *v : -1;
}

// Which key seals each field of a test row; a different one makes that field
// unreadable.
struct RowKeys {
  VaultKeys text, app, bundle, files;
};

// Inserts a clip row of a sealed history, sealed as the capture would seal
// it, and returns its id.
inline std::int64_t insert_sealed(Connection& c, const VaultKeys& keys, const Clip& clip,
                                  const std::optional<RowKeys>& row_keys = std::nullopt,
                                  bool formatted = false) {
  const RowKeys k = row_keys.value_or(RowKeys{keys, keys, keys, keys});
  Hash32 hash = clip.image ? clip.image->hash
                : !clip.files.empty() ? files_hash(keys, clip.files)
                                      : text_hash(keys, clip.text);
  auto s = c.prepare(
      "INSERT INTO clips (text, hash, source_app, source_bundle, created_at, used_at, pinned, expires_at, "
      "burn_after_paste, collection_id, image_width, image_height, image_bytes, files, html, rtf) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)");
  EXPECT_TRUE(s.has_value());
  std::optional<Bytes> app, bundle, files, html;
  if (clip.source_app) app = seal(k.app, FieldKind::ClipSourceApp, std::string_view(*clip.source_app));
  if (clip.source_bundle) bundle = seal(k.bundle, FieldKind::ClipSourceBundle, std::string_view(*clip.source_bundle));
  if (!clip.files.empty()) {
    files = seal(k.files, FieldKind::ClipFiles, std::string_view(nlohmann::json(clip.files).dump()));
  }
  if (formatted) html = seal(keys, FieldKind::ClipHtml, std::string_view("<b>x</b>"));
  std::optional<std::int64_t> w, h, b;
  if (clip.image) {
    w = clip.image->width;
    h = clip.image->height;
    b = clip.image->bytes;
  }
  s->bind_blob(1, seal(k.text, FieldKind::ClipText, std::string_view(clip.text)))
      .bind_blob(2, ByteView(hash))
      .bind_blob(3, app)
      .bind_blob(4, bundle)
      .bind(5, clip.created_at)
      .bind(6, clip.used_at)
      .bind_bool(7, clip.pinned)
      .bind(8, clip.expires_at)
      .bind_bool(9, clip.burn_after_paste)
      .bind(10, clip.collection_id)
      .bind(11, w)
      .bind(12, h)
      .bind(13, b)
      .bind_blob(14, files)
      .bind_blob(15, html)
      .bind_null(16);
  auto r = s->run();
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
  return c.last_insert_rowid();
}

inline std::int64_t insert_collection(Connection& c, const VaultKeys& keys, std::string_view name,
                                      std::string_view color, std::int64_t position) {
  auto s = c.prepare("INSERT INTO collections (name, color, position) VALUES (?1, ?2, ?3)");
  EXPECT_TRUE(s.has_value());
  s->bind_blob(1, seal(keys, FieldKind::CollectionName, name)).bind_text(2, color).bind(3, position);
  auto r = s->run();
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
  return c.last_insert_rowid();
}

inline Clip text_clip(std::string text, std::int64_t used_at) {
  Clip c;
  c.text = std::move(text);
  c.created_at = used_at;
  c.used_at = used_at;
  return c;
}

}  // namespace tavo::testing
