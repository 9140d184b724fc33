/*
 * Tests the collection commands through the command fixture: names, colours, positions, deletion
 * and filing clips. Each test checks memory after the command and, where storage matters, reloads
 * the history from the database to compare. Dropping a table makes every write fail, which shows
 * that a failed command changes nothing and sends no event.
 */
#include "desktop/commands/collection_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine.h"
#include "desktop/commands/command_fixture_for_tests.h"

namespace tavo {
namespace {

using test_support::CommandFixture;
using Json = nlohmann::ordered_json;

class CollectionCommandsTest : public CommandFixture {
 protected:
  // Creates through the command and answers the new id. The default colour keeps tests that are
  // not about colour short.
  std::int64_t create(std::string name, std::string color = "#abc") {
    return ok("create_collection", {{"name", name}, {"color", color}}).get<std::int64_t>();
  }
  // Reports a test failure and returns an empty collection when the id is absent, so the caller's
  // checks still run.
  Collection collection(std::int64_t id) {
    auto e = engine();
    for (const Collection& c : e->collections) {
      if (c.id == id) return c;
    }
    ADD_FAILURE() << "no collection " << id;
    return {};
  }
  // The collections as the database holds them after a fresh load.
  std::vector<Collection> reloaded() {
    auto e = engine();
    // The engine's connection is moved into a new Database so load_history reads the same file.
    // The loaded history then replaces the engine's state, so later checks see what was stored.
    auto connection = std::move(e->database.connection);
    Database database{e->database.keys, 0, std::move(connection)};
    auto loaded = load_history(std::move(database), e->settings);
    EXPECT_TRUE(loaded.has_value());
    if (!loaded) return {};
    std::vector<Collection> out = loaded->collections;
    *e = std::move(*loaded);
    return out;
  }
};

TEST_F(CollectionCommandsTest, CreateStoresTheTrimmedNameAndColourAndAnnouncesIt) {
  // Both name and colour are trimmed. The stored colour keeps its mixed case.
  const auto id = create("  Work \n", " #A1b2C3 ");
  const Collection c = collection(id);
  EXPECT_EQ(c.name, "Work");
  EXPECT_EQ(c.color, "#A1b2C3");
  EXPECT_EQ(c.position, 0);
  EXPECT_EQ(emitted(), std::vector<std::string>{"tavo://changed null"});
  const auto stored = reloaded();
  ASSERT_EQ(stored.size(), 1u);
  // The reloaded collection equals the one in memory, so the sealed name and the other fields
  // survive storage.
  EXPECT_EQ(stored[0], c);
}

TEST_F(CollectionCommandsTest, NamesAreUniqueWithoutRegardToCaseAndAtMostFortyCharacters) {
  create("Recipes");
  EXPECT_EQ(fail("create_collection", {{"name", " RECIPES"}, {"color", "#fff"}}), "invalid collection name");
  EXPECT_EQ(fail("create_collection", {{"name", "   "}, {"color", "#fff"}}), "invalid collection name");
  EXPECT_EQ(fail("create_collection", {{"name", std::string(41, 'x')}, {"color", "#fff"}}),
            "invalid collection name");
  // "é" plus 39 'y' is 40 characters but 41 bytes, and it is accepted, so the 40 limit counts
  // characters; 41 'x' is refused.
  const std::string forty = "é" + std::string(39, 'y');
  EXPECT_EQ(collection(create(" " + forty + " ")).name, forty);
  // The name is judged before the colour.
  EXPECT_EQ(fail("create_collection", {{"name", ""}, {"color", "red"}}), "invalid collection name");
  // Only "Recipes" and the forty-character name were created; each refusal added nothing.
  EXPECT_EQ(engine()->collections.size(), 2u);
}

TEST_F(CollectionCommandsTest, ColoursAreAHashAndThreeSixOrEightHexDigits) {
  struct Case {
    const char* color;
    const char* stored;  // null: refused
  };
  // Each entry pairs an input with the stored colour, or null when refused. "#abcdef0" has 7
  // digits and "#abcdef012" has 9, so both are refused.
  const Case cases[] = {
      {"#abc", "#abc"},        {"#ABCDEF", "#ABCDEF"}, {" #0a1B2c3D\t", "#0a1B2c3D"}, {"abc", nullptr},
      {"#abcd", nullptr},      {"#abg", nullptr},      {"", nullptr},                 {"#", nullptr},
      {"#abcdef0", nullptr},   {"# abc", nullptr},     {"#abcdef012", nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own name so that no duplicate name causes a refusal.
    const std::string name = "c" + std::to_string(n++);
    if (c.stored) {
      EXPECT_EQ(collection(create(name, c.color)).color, c.stored) << c.color;
    } else {
      EXPECT_EQ(fail("create_collection", {{"name", name}, {"color", c.color}}), "invalid color") << c.color;
    }
  }
}

TEST_F(CollectionCommandsTest, NewCollectionsGoAfterTheGreatestPosition) {
  EXPECT_EQ(collection(create("a")).position, 0);
  const auto b = create("b");
  EXPECT_EQ(collection(b).position, 1);
  // Raising the last position to 5 makes the next one 6, not 2, so creation follows the greatest
  // position, not the count.
  engine()->collections.back().position = 5;
  EXPECT_EQ(collection(create("c")).position, 6);
}

TEST_F(CollectionCommandsTest, CreateThatCannotBeWrittenAddsNothingAndStaysQuiet) {
  // With the table gone, the insert fails, so nothing is added to memory and no event is sent.
  drop_table("collections");
  EXPECT_TRUE(fail("create_collection", {{"name", "x"}, {"color", "#fff"}}).starts_with("database error: "));
  EXPECT_TRUE(engine()->collections.empty());
  EXPECT_TRUE(emitted().empty());
}

TEST_F(CollectionCommandsTest, RenameMayChangeTheCaseOfItsOwnNameButNotTakeAnothers) {
  const auto work = create("Work");
  create("Home");
  EXPECT_EQ(ok("rename_collection", {{"id", work}, {"name", " WORK "}}), nullptr);
  EXPECT_EQ(collection(work).name, "WORK");
  // Another collection's name is refused regardless of case.
  EXPECT_EQ(fail("rename_collection", {{"id", work}, {"name", "home"}}), "invalid collection name");
  EXPECT_EQ(fail("rename_collection", {{"id", 99}, {"name", "x"}}), "collection 99 not found");
  // The case change is stored, not only held in memory.
  EXPECT_EQ(reloaded()[0].name, "WORK");
}

TEST_F(CollectionCommandsTest, RecolorChecksTheColourAndKeepsTheRest) {
  const auto id = create("Work", "#000");
  // Clears the create event so the one expected event belongs to the successful recolor; the two
  // refusals add none.
  clear_hooks();
  EXPECT_EQ(ok("recolor_collection", {{"id", id}, {"color", " #FF0000 "}}), nullptr);
  EXPECT_EQ(collection(id).color, "#FF0000");
  EXPECT_EQ(collection(id).name, "Work");
  EXPECT_EQ(fail("recolor_collection", {{"id", id}, {"color", "#12"}}), "invalid color");
  EXPECT_EQ(fail("recolor_collection", {{"id", 42}, {"color", "#fff"}}), "collection 42 not found");
  EXPECT_EQ(emitted(), std::vector<std::string>{"tavo://changed null"});
}

// The failed save leaves the old name in memory.
TEST_F(CollectionCommandsTest, RenameThatCannotBeWrittenKeepsTheOldName) {
  const auto id = create("Work");
  drop_table("collections");
  EXPECT_TRUE(fail("rename_collection", {{"id", id}, {"name", "Job"}}).starts_with("database error: "));
  EXPECT_EQ(collection(id).name, "Work");
}

TEST_F(CollectionCommandsTest, DeleteKeepsItsClipsWithTheirPinsAndNoCollection) {
  const auto id = create("Work");
  const auto pinned = add_text("pinned");
  const auto plain = add_text("plain");
  // Pinning first shows that deleting the collection keeps the pin while clearing the collection.
  EXPECT_EQ(ok("toggle_pin", {{"id", pinned}}), true);
  EXPECT_EQ(ok("set_collection", {{"id", pinned}, {"collection", id}}), nullptr);
  EXPECT_EQ(ok("set_collection", {{"id", plain}, {"collection", id}}), nullptr);
  EXPECT_EQ(ok("delete_collection", {{"id", id}}), nullptr);
  EXPECT_TRUE(engine()->collections.empty());
  EXPECT_FALSE(clip(pinned).collection_id.has_value());
  EXPECT_TRUE(clip(pinned).pinned);
  EXPECT_FALSE(clip(plain).collection_id.has_value());
  EXPECT_FALSE(clip(plain).pinned);
  EXPECT_EQ(fail("delete_collection", {{"id", id}}), "collection " + std::to_string(id) + " not found");
  // After a fresh load the clip is still in no collection, so the removal was stored, not only
  // applied in memory.
  reloaded();
  EXPECT_FALSE(clip(plain).collection_id.has_value());
}

TEST_F(CollectionCommandsTest, DeleteThatCannotBeWrittenKeepsTheCollectionAndItsClips) {
  const auto id = create("Work");
  const auto filed = add_text("x");
  EXPECT_EQ(ok("set_collection", {{"id", filed}, {"collection", id}}), nullptr);
  // Clears the events from create and filing so that the check below sees only the failed delete.
  clear_hooks();
  drop_table("collections");
  EXPECT_TRUE(fail("delete_collection", {{"id", id}}).starts_with("database error: "));
  EXPECT_EQ(engine()->collections.size(), 1u);
  EXPECT_EQ(clip(filed).collection_id, id);
  EXPECT_TRUE(emitted().empty());
}

// Filing clears the expiry and burn_after_paste; taking the clip out leaves them cleared.
TEST_F(CollectionCommandsTest, FilingMakesAClipPermanentAndTakingItOutKeepsItSo) {
  const auto id = create("Work");
  const auto c = add_text("x");
  {
    auto e = engine();
    e->clips.back().expires_at = kNow + 300'000;
    e->clips.back().burn_after_paste = true;
  }
  EXPECT_EQ(ok("set_collection", {{"id", c}, {"collection", id}}), nullptr);
  EXPECT_EQ(clip(c).collection_id, id);
  EXPECT_FALSE(clip(c).expires_at.has_value());
  EXPECT_FALSE(clip(c).burn_after_paste);
  EXPECT_EQ(ok("set_collection", {{"id", c}, {"collection", nullptr}}), nullptr);
  EXPECT_FALSE(clip(c).collection_id.has_value());
  EXPECT_FALSE(clip(c).expires_at.has_value());
  // With the collection key missing, the argument counts as null.
  EXPECT_EQ(ok("set_collection", {{"id", c}}), nullptr);  // a missing collection is none too
}

TEST_F(CollectionCommandsTest, SetCollectionRefusals) {
  const auto id = create("Work");
  const auto c = add_text("x");
  const auto secret = add_secret("sk_live_" + std::string(24, 'a'), kNow + 60'000);
  // Refusals follow the handler's order: an unknown clip comes before an unknown collection, and a
  // secret is refused even when taken out.
  EXPECT_EQ(fail("set_collection", {{"id", 77}, {"collection", 5}}), "clip 77 not found");
  EXPECT_EQ(fail("set_collection", {{"id", c}, {"collection", 5}}), "collection 5 not found");
  EXPECT_EQ(fail("set_collection", {{"id", secret}, {"collection", id}}), "secrets cannot be saved to a collection");
  EXPECT_EQ(fail("set_collection", {{"id", secret}, {"collection", nullptr}}),
            "secrets cannot be saved to a collection");
  // With the clips table gone, saving the flags fails and the clip stays out of the collection.
  drop_table("clips");
  EXPECT_TRUE(fail("set_collection", {{"id", c}, {"collection", id}}).starts_with("database error: "));
  EXPECT_FALSE(clip(c).collection_id.has_value());
}

}  // namespace
}  // namespace tavo
