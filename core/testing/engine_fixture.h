#pragma once
// Test-only: an engine over a fresh in-memory history, with helpers to seed
// stored and memory-only clips, read rows back, and make statements fail.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "core/database.h"
#include "core/engine.h"
#include "core/model.h"
#include "core/vault.h"

namespace tavo::testing {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::array<std::uint8_t, 32> root{};
    root.fill(7);
    keys_ = derive_vault_keys(root);
    auto connection = Connection::open(":memory:");
    ASSERT_TRUE(connection.has_value());
    auto database = prepare_database(std::move(*connection), keys_);
    ASSERT_TRUE(database.has_value()) << database.error().message();
    auto engine = load_history(std::move(*database), default_settings());
    ASSERT_TRUE(engine.has_value()) << engine.error().message();
    engine_.emplace(std::move(*engine));
  }

  Engine& engine() { return *engine_; }
  Connection& db() { return engine_->database.connection; }

  // A plain text clip as capture would build it.
  static Clip text_clip(std::string text, std::int64_t at = 1000) {
    Clip c;
    c.text = std::move(text);
    c.created_at = at;
    c.used_at = at;
    return c;
  }

  // Inserts `clip` as a row (sealed like the capture path does) and appends
  // it to the engine's list with its new id.
  Clip& store(Clip clip) {
    const VaultKeys& k = keys_;
    Hash32 hash;
    if (clip.image) {
      hash = clip.image->hash;
    } else if (!clip.files.empty()) {
      hash = files_hash(k, clip.files);
    } else {
      hash = text_hash(k, clip.text);
    }
    auto seal_opt = [&](FieldKind kind, const std::optional<std::string>& v) -> std::optional<Bytes> {
      if (!v) return std::nullopt;
      return seal(k, kind, *v);
    };
    std::optional<Bytes> files;
    if (!clip.files.empty()) files = seal(k, FieldKind::ClipFiles, nlohmann::json(clip.files).dump());
    auto stmt = db().prepare_uncached(
        "INSERT INTO clips (text, hash, source_app, source_bundle, created_at, used_at, pinned, "
        "expires_at, burn_after_paste, collection_id, image_width, image_height, image_bytes, files, "
        "html, rtf) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)");
    EXPECT_TRUE(stmt.has_value());
    const Bytes text = seal(k, FieldKind::ClipText, clip.text);
    std::optional<std::int64_t> w, h, b;
    if (clip.image) {
      w = clip.image->width;
      h = clip.image->height;
      b = clip.image->bytes;
    }
    std::optional<Bytes> html;
    if (clip.formatted) html = seal(k, FieldKind::ClipHtml, std::string_view("<b>x</b>"));
    stmt->bind_blob(1, ByteView(text))
        .bind_blob(2, ByteView(hash))
        .bind_blob(3, seal_opt(FieldKind::ClipSourceApp, clip.source_app))
        .bind_blob(4, seal_opt(FieldKind::ClipSourceBundle, clip.source_bundle))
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
    auto ran = stmt->run();
    EXPECT_TRUE(ran.has_value()) << (ran ? "" : ran.error().message);
    clip.id = db().last_insert_rowid();
    clip.secret = kNoSecret;
    engine_->clips.push_back(std::move(clip));
    return engine_->clips.back();
  }

  // A memory-only secret, as keep_secret makes one.
  Clip& keep(Clip clip, SecretKind kind = SecretKind::GithubToken) {
    clip.id = engine_->next_temp_id--;
    clip.secret = static_cast<std::uint8_t>(kind);
    engine_->clips.push_back(std::move(clip));
    return engine_->clips.back();
  }

  // Makes every statement of `event` (INSERT, UPDATE or DELETE) on `table`
  // fail, as a broken disk or a full one would.
  void fail_on(const std::string& event, const std::string& table = "clips") {
    const std::string sql = "CREATE TRIGGER fail_" + event + "_" + table + " BEFORE " + event +
                            " ON " + table + " BEGIN SELECT RAISE(ABORT, 'injected failure'); END";
    ASSERT_TRUE(db().execute_batch(sql).has_value());
  }

  std::int64_t count(const std::string& sql) {
    auto stmt = db().prepare_uncached(sql);
    EXPECT_TRUE(stmt.has_value());
    auto row = stmt->step();
    EXPECT_TRUE(row.has_value() && *row);
    return *stmt->column_int(0);
  }
  std::int64_t row_count() { return count("SELECT COUNT(*) FROM clips"); }
  bool row_exists(std::int64_t id) {
    return count("SELECT COUNT(*) FROM clips WHERE id = " + std::to_string(id)) == 1;
  }

  // An integer (or NULL) column of clip row `id`.
  std::optional<std::int64_t> int_column(std::int64_t id, const std::string& column) {
    auto stmt = db().prepare_uncached("SELECT " + column + " FROM clips WHERE id = ?1");
    stmt->bind(1, id);
    auto row = stmt->step();
    EXPECT_TRUE(row.has_value() && *row);
    return *stmt->column_optional_int(0);
  }

  // A sealed column of clip row `id`, opened; nothing for NULL.
  std::optional<std::string> sealed_column(std::int64_t id, const std::string& column, FieldKind kind) {
    auto stmt = db().prepare_uncached("SELECT " + column + " FROM clips WHERE id = ?1");
    stmt->bind(1, id);
    auto row = stmt->step();
    EXPECT_TRUE(row.has_value() && *row);
    auto blob = stmt->column_optional_blob(0);
    EXPECT_TRUE(blob.has_value());
    if (!*blob) return std::nullopt;
    auto plain = open_sealed(keys_, kind, **blob);
    EXPECT_TRUE(plain.has_value());
    return std::string(plain->begin(), plain->end());
  }

  const Clip* find(std::int64_t id) {
    for (const Clip& c : engine_->clips) {
      if (c.id == id) return &c;
    }
    return nullptr;
  }

  VaultKeys keys_;
  std::optional<Engine> engine_;
};

}  // namespace tavo::testing
