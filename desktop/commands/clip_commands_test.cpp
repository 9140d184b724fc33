/*
 * Exercises the clip and history commands through the command fixture. Each test calls a command
 * by name with JSON arguments, then checks the answer, the clip left in memory and, where it
 * matters, the events sent and the prune hook calls. Several tests drop the clips table so that
 * any database write fails; this shows that a failed write leaves memory as it was and sends no
 * event. Times are offsets in milliseconds from the fixture's kNow.
 */
#include "desktop/commands/clip_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/model.h"
#include "desktop/commands/command_fixture_for_tests.h"

namespace tavo {
namespace {

using test_support::CommandFixture;
using Json = nlohmann::ordered_json;

// A text the history stores as a secret, as EditClipIntoASecretKeepsItInMemoryUnderANewId shows:
// such clips get negative ids and are kept in memory only.
const std::string kStripeKey = "sk_live_" + std::string(24, 'a');

class ClipCommandsTest : public CommandFixture {
 protected:
  // Stores a picture clip with an empty ImageMeta, created and used at kNow, so tests can check
  // the image refusals.
  std::int64_t add_picture() {
    Clip c;
    c.image = ImageMeta{};
    c.created_at = c.used_at = kNow;
    return add_stored(std::move(c));
  }
  // Stores a file clip holding the given paths. Its text is not empty, so the refusal must come
  // from the clip being a file clip.
  std::int64_t add_files(std::vector<std::string> files) {
    Clip c;
    c.files = std::move(files);
    c.text = "files";
    c.created_at = c.used_at = kNow;
    return add_stored(std::move(c));
  }
};

// The answer keeps the leading and trailing blanks and the inner line break, so clip_text does not
// trim.
TEST_F(ClipCommandsTest, ClipTextAnswersTheWholeTextOfAPlainClip) {
  const auto id = add_text("  hello\nworld  ");
  EXPECT_EQ(ok("clip_text", {{"id", id}}), "  hello\nworld  ");
}

// Checks the order in which refusals are decided: an unknown id first, then a secret, then a
// picture. A file clip is refused with the same image message as a picture.
TEST_F(ClipCommandsTest, ClipTextAndEditRefuseUnknownSecretPictureAndFileClips) {
  const auto secret = add_secret(kStripeKey, kNow + 60'000);
  const auto picture = add_picture();
  const auto files = add_files({"/tmp/a"});
  for (const char* command : {"clip_text", "edit_clip"}) {
    // edit_clip needs original and text to get past argument parsing to the clip checks. clip_text
    // gets the same extra keys and still answers from the id alone.
    const Json extra = {{"original", ""}, {"text", "x"}};
    auto args = [&](std::int64_t id) {
      Json a = extra;
      a["id"] = id;
      return a;
    };
    EXPECT_EQ(fail(command, args(999)), "clip 999 not found") << command;
    EXPECT_EQ(fail(command, args(secret)), "secrets cannot be edited or merged") << command;
    EXPECT_EQ(fail(command, args(picture)), "images cannot be edited or merged") << command;
    EXPECT_EQ(fail(command, args(files)), "images cannot be edited or merged") << command;
  }
}

// The text is stored with its leading blanks, and the id stays the same. used_at is expected at
// kNow - 1000, not kNow as after a refresh in SaveCombinedRefreshes..., so an edit does not count
// as a use.
TEST_F(ClipCommandsTest, EditClipStoresTheTextAsSentAndKeepsTheId) {
  const auto id = add_text("old");
  EXPECT_EQ(ok("edit_clip", {{"id", id}, {"original", "old"}, {"text", "  new text"}}), id);
  const Clip c = clip(id);
  EXPECT_EQ(c.text, "  new text");
  EXPECT_EQ(c.used_at, kNow - 1000);
  EXPECT_EQ(ok("clip_text", {{"id", id}}), "  new text");
}

// The original must match the stored text exactly. "abd" against "abc" is refused even though
// "fine" would pass every other check, and the stored text stays "abc".
TEST_F(ClipCommandsTest, EditClipRefusesAStaleOriginalEvenForAValidText) {
  const auto id = add_text("abc");
  EXPECT_EQ(fail("edit_clip", {{"id", id}, {"original", "abd"}, {"text", "fine"}}),
            "the clip changed while it was being edited");
  EXPECT_EQ(clip(id).text, "abc");
}

// With max_chars 4, "ééééé" is 5 characters (10 bytes) and is refused, while "éééé" is 4
// characters (8 bytes) and is accepted. The limit therefore counts characters, not bytes. Text
// made only of white space counts as empty.
TEST_F(ClipCommandsTest, EditClipChecksTheTextAgainstBlanksAndTheCharacterLimit) {
  engine()->settings.max_chars = 4;
  const auto id = add_text("abc");
  EXPECT_EQ(fail("edit_clip", {{"id", id}, {"original", "abc"}, {"text", " \n\t \n"}}),
            "the text is empty or too long");
  EXPECT_EQ(fail("edit_clip", {{"id", id}, {"original", "abc"}, {"text", ""}}), "the text is empty or too long");
  EXPECT_EQ(fail("edit_clip", {{"id", id}, {"original", "abc"}, {"text", "ééééé"}}),
            "the text is empty or too long");
  EXPECT_EQ(ok("edit_clip", {{"id", id}, {"original", "abc"}, {"text", "éééé"}}), id);
}

TEST_F(ClipCommandsTest, EditClipWithTheSameTextWritesNothing) {
  const auto id = add_text("same");
  // With the table gone, any write would fail. The edit still succeeds, which proves that an
  // unchanged text writes nothing.
  drop_table("clips");  // any write would fail
  EXPECT_EQ(ok("edit_clip", {{"id", id}, {"original", "same"}, {"text", "same"}}), id);
  EXPECT_EQ(clip(id).used_at, kNow - 1000);
}

// Editing "draft" into "final" meets the other clip that already holds "final". The edited clip
// keeps its id, takes over the other's pin, and loses its own expiry, because a pinned clip does
// not expire.
TEST_F(ClipCommandsTest, EditClipAbsorbsAnEqualClipWithItsPin) {
  const auto id = add_text("draft");
  Clip pinned;
  pinned.text = "final";
  pinned.pinned = true;
  pinned.created_at = pinned.used_at = kNow - 5000;
  const auto other = add_stored(pinned);
  {
    auto e = engine();
    for (Clip& c : e->clips) {
      if (c.id == id) c.expires_at = kNow + 30'000;
    }
  }
  EXPECT_EQ(ok("edit_clip", {{"id", id}, {"original", "draft"}, {"text", "final"}}), id);
  EXPECT_FALSE(has_clip(other));
  EXPECT_TRUE(clip(id).pinned);
  EXPECT_FALSE(clip(id).expires_at.has_value());
}

// Editing a text into a secret gives a new negative id. The old id is gone and the clip is marked
// with a secret.
TEST_F(ClipCommandsTest, EditClipIntoASecretKeepsItInMemoryUnderANewId) {
  const auto id = add_text("note");
  const Json answer = ok("edit_clip", {{"id", id}, {"original", "note"}, {"text", kStripeKey}});
  ASSERT_TRUE(answer.is_number_integer());
  const auto new_id = answer.get<std::int64_t>();
  EXPECT_LT(new_id, 0);
  EXPECT_FALSE(has_clip(id));
  EXPECT_NE(clip(new_id).secret, kNoSecret);
}

TEST_F(ClipCommandsTest, EditClipThatCannotBeWrittenLeavesTheClipAsItWas) {
  const auto id = add_text("old");
  drop_table("clips");
  EXPECT_TRUE(fail("edit_clip", {{"id", id}, {"original", "old"}, {"text", "new"}}).starts_with("database error: "));
  EXPECT_EQ(clip(id).text, "old");
}

// The ids three, one, three give "three\none": each id is used once, at its first place, joined
// with the default separator. The result is marked with the program's own source app and bundle.
TEST_F(ClipCommandsTest, SaveCombinedJoinsInOrderOnceEachAsTheProgramsOwnClip) {
  const auto one = add_text("one");
  add_text("two");
  const auto three = add_text("three");
  const auto id = ok("save_combined", {{"ids", {three, one, three}}}).get<std::int64_t>();
  const Clip c = clip(id);
  EXPECT_EQ(c.text, "three\none");
  EXPECT_EQ(c.source_app, "Tavo");
  EXPECT_EQ(c.source_bundle, "ch.delmora.tavo");
}

// When a clip already holds "a\nb", that clip's id is answered and its used_at moves to kNow. The
// count of three clips shows no new clip was stored.
TEST_F(ClipCommandsTest, SaveCombinedRefreshesAClipThatHoldsTheJoinedTextAlready) {
  const auto a = add_text("a");
  const auto b = add_text("b");
  const auto joined = add_text("a\nb");
  EXPECT_EQ(ok("save_combined", {{"ids", {a, b}}}), joined);
  EXPECT_EQ(clip(joined).used_at, kNow);
  EXPECT_EQ(engine()->clips.size(), 3u);
}

// 1001 copies of an id that does not exist are refused as too long before any look-up, because the
// answer is not "not found". An empty list is refused the same way. Otherwise the ids are checked
// in order and the first failing one picks the message: {a, 77, secret} reports 77. With max_chars
// 3, "a\nbb" is 4 characters, so the separator counts towards the limit.
TEST_F(ClipCommandsTest, SaveCombinedRefusalsAndTheFirstFailingIdDecides) {
  const auto a = add_text("a");
  const auto secret = add_secret(kStripeKey, kNow + 60'000);
  const auto picture = add_picture();
  std::vector<std::int64_t> many(1001, 424242);
  EXPECT_EQ(fail("save_combined", {{"ids", many}}), "the text is empty or too long");
  EXPECT_EQ(fail("save_combined", {{"ids", Json::array()}}), "the text is empty or too long");
  EXPECT_EQ(fail("save_combined", {{"ids", {a, 77, secret}}}), "clip 77 not found");
  EXPECT_EQ(fail("save_combined", {{"ids", {a, secret, picture}}}), "secrets cannot be edited or merged");
  EXPECT_EQ(fail("save_combined", {{"ids", {picture, secret}}}), "images cannot be edited or merged");
  const auto bb = add_text("bb");
  engine()->settings.max_chars = 3;
  EXPECT_EQ(fail("save_combined", {{"ids", {a, bb}}}), "the text is empty or too long");
}

// With an empty separator, "sk_live_" and 24 'a' join into kStripeKey. The joined clip becomes a
// secret with a negative id, although neither part was one.
TEST_F(ClipCommandsTest, SaveCombinedOfASecretKeepsItInMemoryOnly) {
  const auto a = add_text("sk_live_");
  const auto b = add_text(std::string(24, 'a'));
  engine()->settings.combine_separator = "";
  const auto id = ok("save_combined", {{"ids", {a, b}}}).get<std::int64_t>();
  EXPECT_LT(id, 0);
  EXPECT_EQ(clip(id).text, kStripeKey);
}

TEST_F(ClipCommandsTest, DeleteRemovesTheClipThenPrunesFiles) {
  const auto id = add_text("x");
  const auto secret = add_secret(kStripeKey, kNow + 60'000);
  EXPECT_EQ(ok("delete", {{"id", id}}), nullptr);
  EXPECT_EQ(ok("delete", {{"id", secret}}), nullptr);
  EXPECT_FALSE(has_clip(id));
  EXPECT_FALSE(has_clip(secret));
  // One prune per successful delete, for plain and secret clips alike.
  EXPECT_EQ(hook_details("prune").size(), 2u);
  // The id is gone, so a second delete of it reports not found.
  EXPECT_EQ(fail("delete", {{"id", id}}), "clip " + std::to_string(id) + " not found");
}

TEST_F(ClipCommandsTest, DeleteThatCannotBeWrittenKeepsTheClip) {
  const auto id = add_text("x");
  drop_table("clips");
  EXPECT_TRUE(fail("delete", {{"id", id}}).starts_with("database error: "));
  EXPECT_TRUE(has_clip(id));
}

// Pinning clears the expiry and burn_after_paste but keeps the collection. Unpinning then leaves
// the expiry cleared.
TEST_F(ClipCommandsTest, PinningMakesAClipPermanentAndUnpinningDoesNotBringTheExpiryBack) {
  const auto id = add_text("x");
  {
    auto e = engine();
    e->clips.back().expires_at = kNow + 30'000;
    e->clips.back().burn_after_paste = true;
    e->clips.back().collection_id = 4;
  }
  EXPECT_EQ(ok("toggle_pin", {{"id", id}}), true);
  Clip c = clip(id);
  EXPECT_TRUE(c.pinned);
  EXPECT_FALSE(c.expires_at.has_value());
  EXPECT_FALSE(c.burn_after_paste);
  EXPECT_EQ(c.collection_id, 4);
  EXPECT_EQ(ok("toggle_pin", {{"id", id}}), false);
  c = clip(id);
  EXPECT_FALSE(c.pinned);
  EXPECT_FALSE(c.expires_at.has_value());
  EXPECT_EQ(c.collection_id, 4);
}

// Toggling a secret answers false and leaves every field as it was. An unknown id is refused.
TEST_F(ClipCommandsTest, ASecretIsNeverPinned) {
  const auto secret = add_secret(kStripeKey, kNow + 60'000);
  const Clip before = clip(secret);
  EXPECT_EQ(ok("toggle_pin", {{"id", secret}}), false);
  EXPECT_EQ(clip(secret), before);
  EXPECT_EQ(fail("toggle_pin", {{"id", 5}}), "clip 5 not found");
}

TEST_F(ClipCommandsTest, PinThatCannotBeWrittenChangesNothing) {
  const auto id = add_text("x");
  engine()->clips.back().expires_at = kNow + 30'000;
  const Clip before = clip(id);
  drop_table("clips");
  EXPECT_TRUE(fail("toggle_pin", {{"id", id}}).starts_with("database error: "));
  EXPECT_EQ(clip(id), before);
}

// An expiry of 60 s sets expires_at to kNow + 60'000, unpins the clip and takes it out of its
// collection. The expiry can also be sent as the array ["after_paste"], and "never" clears both
// the time and burn_after_paste.
TEST_F(ClipCommandsTest, ExpiryAfterTakesAClipOutOfItsCollectionAndUnpinsIt) {
  const auto id = add_text("x");
  {
    auto e = engine();
    e->clips.back().collection_id = 2;
    e->clips.back().pinned = true;
  }
  EXPECT_EQ(ok("set_expiry", {{"id", id}, {"expiry", {{"kind", "after"}, {"secs", 60}}}}), nullptr);
  const Clip c = clip(id);
  EXPECT_EQ(c.expires_at, kNow + 60'000);
  EXPECT_FALSE(c.pinned);
  EXPECT_FALSE(c.collection_id.has_value());
  EXPECT_EQ(ok("set_expiry", {{"id", id}, {"expiry", Json::array({"after_paste"})}}), nullptr);
  EXPECT_TRUE(clip(id).burn_after_paste);
  EXPECT_EQ(ok("set_expiry", {{"id", id}, {"expiry", {{"kind", "never"}}}}), nullptr);
  EXPECT_FALSE(clip(id).expires_at.has_value());
  EXPECT_FALSE(clip(id).burn_after_paste);
}

// For a secret, "never" is accepted but changes nothing, so the secret still expires. Only "after"
// moves the time, here to kNow + 5'000.
TEST_F(ClipCommandsTest, ExpiryOfASecretMovesOnlyWithAfter) {
  const auto secret = add_secret(kStripeKey, kNow + 60'000);
  EXPECT_EQ(ok("set_expiry", {{"id", secret}, {"expiry", {{"kind", "never"}}}}), nullptr);
  EXPECT_EQ(clip(secret).expires_at, kNow + 60'000);
  EXPECT_EQ(ok("set_expiry", {{"id", secret}, {"expiry", {{"kind", "after"}, {"secs", 5}}}}), nullptr);
  EXPECT_EQ(clip(secret).expires_at, kNow + 5'000);
}

// An unknown id and an expiry of the wrong type are refused before any write. After the failed
// write the clip still has no expiry.
TEST_F(ClipCommandsTest, ExpiryErrors) {
  const auto id = add_text("x");
  EXPECT_EQ(fail("set_expiry", {{"id", 9}, {"expiry", {{"kind", "never"}}}}), "clip 9 not found");
  EXPECT_EQ(fail("set_expiry", {{"id", id}, {"expiry", "soon"}}),
            "invalid args `expiry` for command `set_expiry`: invalid type: string, expected internally tagged "
            "enum ExpiryArg");
  drop_table("clips");
  EXPECT_TRUE(
      fail("set_expiry", {{"id", id}, {"expiry", {{"kind", "after"}, {"secs", 1}}}}).starts_with("database error: "));
  EXPECT_FALSE(clip(id).expires_at.has_value());
}

// Only the two paths in the home folder are checked on disk. "/NETWORK/...", "/net/..." and a
// relative path are answered true without a check. An unknown id gives an empty list.
TEST_F(ClipCommandsTest, FilesExistChecksLocalPathsOnlyAndSkipsGoneClips) {
  const auto present = home_ / "present.txt";
  std::ofstream(present) << "x";
  const auto id = add_files({present.string(), (home_ / "missing.txt").string(), "/NETWORK/share/a.txt",
                             "/net/host/b", "relative/c"});
  EXPECT_EQ(ok("files_exist", {{"id", id}}), Json::array({true, false, true, true, true}));
  EXPECT_EQ(ok("files_exist", {{"id", 12345}}), Json::array());
  // A clip whose expires_at equals the current time counts as gone, so files_exist answers an
  // empty list.
  engine()->clips.back().expires_at = kNow;  // expired this very moment
  EXPECT_EQ(ok("files_exist", {{"id", id}}), Json::array());
}

// The answer is false either when the history is not saved or when storing copies fails, so both
// flags must allow saving for true.
TEST_F(ClipCommandsTest, HistorySavedAnswersTheFlag) {
  EXPECT_EQ(ok("history_saved", Json::object()), true);
  state_->history_saved = false;
  EXPECT_EQ(ok("history_saved", Json::object()), false);
  // A history on disk that refuses copies is not being saved either.
  state_->history_saved = true;
  state_->storing_fails = true;
  EXPECT_EQ(ok("history_saved", Json::object()), false);
}

// Clearing removes the plain clip and the secret (2) and keeps the pinned and the collected clips.
// A second clear removes 0, yet it still announces a change and prunes, as the two events and two
// prune calls show.
TEST_F(ClipCommandsTest, ClearHistoryKeepsPinnedAndCollectedClipsAndAnnouncesTheChange) {
  const auto plain = add_text("plain");
  const auto kept = add_text("kept");
  const auto filed = add_text("filed");
  const auto secret = add_secret(kStripeKey, kNow + 60'000);
  {
    auto e = engine();
    for (Clip& c : e->clips) {
      if (c.id == kept) c.pinned = true;
      if (c.id == filed) c.collection_id = 1;
    }
  }
  EXPECT_EQ(ok("clear_history", Json::object()), 2);
  EXPECT_FALSE(has_clip(plain));
  EXPECT_FALSE(has_clip(secret));
  EXPECT_TRUE(has_clip(kept));
  EXPECT_TRUE(has_clip(filed));
  EXPECT_EQ(ok("clear_history", Json::object()), 0);
  EXPECT_EQ(emitted(), (std::vector<std::string>{"tavo://changed null", "tavo://changed null"}));
  EXPECT_EQ(hook_details("prune").size(), 2u);
}

// With the table gone, clearing fails, removes nothing and announces nothing.
TEST_F(ClipCommandsTest, ClearHistoryThatCannotBeWrittenRemovesNothingAndStaysQuiet) {
  const auto plain = add_text("plain");
  drop_table("clips");
  EXPECT_TRUE(fail("clear_history", Json::object()).starts_with("database error: "));
  EXPECT_TRUE(has_clip(plain));
  EXPECT_TRUE(emitted().empty());
}

}  // namespace
}  // namespace tavo
