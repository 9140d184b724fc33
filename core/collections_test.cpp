/*
 * Tests the collection name rule case by case. Against a real history file, it checks that a saved
 * collection is sealed on disk and read back intact. It also checks that removal unfiles the clips
 * and keeps their pins, and that a failed removal changes nothing.
 */
#include "core/collections.h"

#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/testing/history_files.h"

namespace tavo {
namespace {

using testing::exec_or_fail;
using testing::query_int;

// Fixed keys, so a reopened history can unseal what an earlier engine wrote.
const VaultKeys kKeys = testing::keys_from(3);

// Mixed case and Greek capitals, to exercise full lower-casing.
std::vector<Collection> existing() {
  return {Collection{.id = 1, .name = "Work", .color = "#f00", .position = 0},
          Collection{.id = 2, .name = "ΟΔΟΣ", .color = "#0f0", .position = 1}};
}

TEST(CheckCollectionName, AcceptsAndRefusesByTheNameRule) {
  struct Case {
    const char* what;
    std::string name;
    std::optional<std::int64_t> leave_out;
    std::optional<std::string> result;  // none: InvalidName
  };
  const std::string forty_wide(40 * 2, 'x');
  std::string forty_chars;
  // "é" takes two bytes in UTF-8, so forty of them show that the limit counts characters.
  for (int i = 0; i < 40; ++i) forty_chars += "é";
  // With leave_out 1, "WORK" is the collection's own name; with leave_out 2, it still clashes with
  // collection 1.
  const Case cases[] = {
      {"blanks only", " \t\u00a0\u3000", std::nullopt, std::nullopt},
      {"empty", "", std::nullopt, std::nullopt},
      {"trimmed", "  Recipes\n", std::nullopt, "Recipes"},
      {"40 two-byte characters", forty_chars, std::nullopt, forty_chars},
      {"41 characters", forty_chars + "a", std::nullopt, std::nullopt},
      {"other case of an existing name", "work", std::nullopt, std::nullopt},
      {"own name in other case", "WORK", 1, "WORK"},
      {"another collection's name", "WORK", 2, std::nullopt},
      {"final sigma folds like the other sigmas", "οδος", std::nullopt, std::nullopt},
      {"new name", "Ideas", std::nullopt, "Ideas"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto r = check_collection_name(existing(), k.name, k.leave_out);
    if (k.result) {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(*r, *k.result);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().kind(), HistoryError::Kind::InvalidName);
      EXPECT_EQ(r.error().message(), "invalid collection name");
    }
  }
}

class CollectionsOnDisk : public ::testing::Test {
 protected:
  // Each test opens a fresh history in its own temporary directory.
  void SetUp() override {
    auto engine = open_history(dir_.file("tavo.db"), kKeys, default_settings());
    ASSERT_TRUE(engine.has_value());
    engine_.emplace(std::move(*engine));
  }
  Database& db() { return engine_->database; }

  testing::TempDir dir_;
  std::optional<Engine> engine_;
};

TEST_F(CollectionsOnDisk, SavedCollectionIsSealedAndReadBack) {
  const std::int64_t id = testing::insert_collection(db().connection, kKeys, "Old", "#000", 0);
  ASSERT_TRUE(save_collection(db(), Collection{.id = id, .name = "Renamed-NAME", .color = "#abc", .position = 5}));
  // No row has id 999; saving to it must still succeed.
  ASSERT_TRUE(save_collection(db(), Collection{.id = 999, .name = "x", .color = "#abc", .position = 0}));  // no row

  // Closing the engine first lets the raw file be read; the plain name must not appear in it,
  // since it is sealed.
  engine_.reset();
  EXPECT_EQ(testing::read_file(dir_.file("tavo.db")).find("Renamed-NAME"), std::string::npos);
  auto engine = open_history(dir_.file("tavo.db"), kKeys, default_settings());
  ASSERT_TRUE(engine.has_value());
  // One collection after reopening shows that saving to id 999 added no row.
  ASSERT_EQ(engine->collections.size(), 1u);
  EXPECT_EQ(engine->collections[0], (Collection{.id = id, .name = "Renamed-NAME", .color = "#abc", .position = 5}));
}

TEST_F(CollectionsOnDisk, RemovingKeepsItsClipsWithoutCollectionAndPinsStay) {
  const std::int64_t id = testing::insert_collection(db().connection, kKeys, "Box", "#000", 0);
  // The used_at value 2 picks this clip out in the pinned query below.
  Clip pinned = testing::text_clip("pinned", 2);
  pinned.pinned = true;
  pinned.collection_id = id;
  Clip loose = testing::text_clip("loose", 1);
  loose.collection_id = id;
  testing::insert_sealed(db().connection, kKeys, pinned);
  testing::insert_sealed(db().connection, kKeys, loose);

  ASSERT_TRUE(remove_collection(db(), id));
  Connection& c = db().connection;
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM collections"), 0);
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM clips WHERE collection_id IS NULL"), 2);
  EXPECT_EQ(query_int(c, "SELECT pinned FROM clips WHERE used_at = 2"), 1);
}

TEST_F(CollectionsOnDisk, FailedRemovalLeavesEveryClipInTheCollection) {
  const std::int64_t id = testing::insert_collection(db().connection, kKeys, "Box", "#000", 0);
  Clip filed = testing::text_clip("filed", 1);
  filed.collection_id = id;
  testing::insert_sealed(db().connection, kKeys, filed);
  // The trigger makes the delete fail after the unfiling has run, so the checks below show the
  // unfiling was undone.
  exec_or_fail(db().connection, "CREATE TRIGGER keep BEFORE DELETE ON collections BEGIN SELECT RAISE(ABORT, 'x'); END");

  auto r = remove_collection(db(), id);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), HistoryError::Kind::Db);
  EXPECT_EQ(query_int(db().connection, "SELECT count(*) FROM clips WHERE collection_id IS NOT NULL"), 1);
  EXPECT_EQ(query_int(db().connection, "SELECT count(*) FROM collections"), 1);
}

}  // namespace
}  // namespace tavo
