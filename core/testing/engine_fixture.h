#pragma once
// Test-only: an engine over a fresh in-memory history, with helpers to seed
// stored and memory-only clips, read rows back, and make statements fail.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "core/capture.h"
#include "core/database.h"
#include "core/engine.h"
#include "core/model.h"
#include "core/search/digest.h"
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
    ClipFormats formats;
    if (clip.formatted) {
      constexpr std::string_view kHtml = "<b>x</b>";
      formats.html = Bytes(kHtml.begin(), kHtml.end());
    }
    auto id = insert_clip(engine_->database, clip, formats);
    EXPECT_TRUE(id.has_value()) << (id ? "" : id.error().message());
    clip.id = id.value_or(0);
    clip.secret = kNoSecret;
    search::refresh_digest(clip);
    return append_clip(*engine_, std::move(clip));
  }

  // A memory-only secret, as keep_secret makes one.
  Clip& keep(Clip clip, SecretKind kind = SecretKind::GithubToken) {
    clip.id = engine_->next_temp_id--;
    clip.secret = static_cast<std::uint8_t>(kind);
    search::refresh_digest(clip);
    return append_clip(*engine_, std::move(clip));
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
