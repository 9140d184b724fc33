/*
 * Tests the clip operations against an engine fixture whose clips are added either with a row
 * (store) or in memory only (keep). Each test builds a few clips, calls one operation and then
 * checks both the in-memory list and the database columns. fail_on makes statements that contain a
 * given keyword fail. With it, the tests check that a failure leaves memory and rows unchanged,
 * and that operations on memory-only secrets run no statement at all. Each operation's error
 * cases, saturating times and order rules are checked in its own group of tests.
 */
#include "core/clip_ops.h"

#include <gtest/gtest.h>

#include "core/testing/engine_fixture.h"
#include "core/search/digest.h"
#include "core/secrets.h"
#include "core/time.h"

namespace tavo {
namespace {

// A fixed current time in milliseconds; expected expiries are kNow plus seconds times 1000.
constexpr std::int64_t kNow = 1'800'000'000'000;

// A text that secret detection classifies as SecretKind::GithubToken, as the edit-to-secret test
// checks.
std::string github_token() { return std::string("gh") + "p_" + std::string(36, 'a'); }

// EngineTest supplies engine() and the helpers used below (store, keep, find, row_exists,
// int_column, sealed_column, fail_on, count and row_count).
class ClipOpsTest : public testing::EngineTest {};

// --- append_clip ----------------------------------------------------------

TEST_F(ClipOpsTest, AppendedClipsShareTheSourceNamesOfTheHistory) {
  Clip a = text_clip("one");
  a.source_app = "Terminal";
  a.source_bundle = "com.apple.Terminal";
  Clip b = text_clip("two");
  // Built by concatenation, so b holds a separate string with the same content as a's source_app.
  b.source_app = std::string("Term") + "inal";
  search::refresh_digest(b);
  append_clip(engine(), a);
  append_clip(engine(), b);
  const auto& clips = engine().clips;
  ASSERT_EQ(clips.size(), 2u);
  // After interning, both clips share one string for "Terminal".
  EXPECT_TRUE(clips[0].source_app.shares_with(clips[1].source_app));
  EXPECT_EQ(clips[1].source_app, "Terminal");
  EXPECT_EQ(clips[0].source_bundle, "com.apple.Terminal");
  // A missing source_bundle stays missing and is not interned.
  EXPECT_FALSE(clips[1].source_bundle);
  EXPECT_TRUE(search::digest_current(clips[1]));
}

// --- mark_pasted ----------------------------------------------------------

TEST_F(ClipOpsTest, MarkPastedBurnsAClipAfterOnePaste) {
  Clip c = text_clip("once");
  c.burn_after_paste = true;
  const std::int64_t id = store(c).id;
  store(text_clip("other"));

  auto text = mark_pasted(engine(), id, kNow);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "once");
  // A burned clip leaves both memory and its row, and the other clip stays.
  EXPECT_EQ(find(id), nullptr);
  EXPECT_FALSE(row_exists(id));
  EXPECT_EQ(engine().clips.size(), 1u);

  // A second paste of the same id finds nothing, since the clip is gone.
  auto again = mark_pasted(engine(), id, kNow);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), HistoryError::not_found(id));
}

TEST_F(ClipOpsTest, MarkPastedMarksTheClipUsedInRowAndMemory) {
  const std::int64_t id = store(text_clip("hello", 5)).id;
  auto text = mark_pasted(engine(), id, kNow);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "hello");
  EXPECT_EQ(find(id)->used_at, kNow);
  // used_at is written both to memory and to the row.
  EXPECT_EQ(int_column(id, "used_at"), kNow);
}

TEST_F(ClipOpsTest, MarkPastedOnASecretRunsNoStatement) {
  // Any UPDATE or DELETE now fails, so the calls below succeed only if no statement runs for these
  // secrets.
  fail_on("UPDATE");
  fail_on("DELETE");
  const std::int64_t kept_id = keep(text_clip(github_token(), 5)).id;
  Clip burn = text_clip("burn me", 5);
  burn.burn_after_paste = true;
  const std::int64_t burn_id = keep(burn, SecretKind::Concealed).id;

  ASSERT_TRUE(mark_pasted(engine(), kept_id, kNow).has_value());
  EXPECT_EQ(find(kept_id)->used_at, kNow);
  // A burn-after-paste secret still returns its text and leaves memory.
  ASSERT_EQ(mark_pasted(engine(), burn_id, kNow).value_or(""), "burn me");
  EXPECT_EQ(find(burn_id), nullptr);
}

TEST_F(ClipOpsTest, MarkPastedFailureLeavesMemoryUnchanged) {
  Clip burn = text_clip("burn");
  burn.burn_after_paste = true;
  const std::int64_t burn_id = store(burn).id;
  const std::int64_t id = store(text_clip("keep", 5)).id;
  // Snapshot to compare against after both failed calls.
  const auto before = engine().clips;
  fail_on("UPDATE");
  fail_on("DELETE");

  auto burned = mark_pasted(engine(), burn_id, kNow);
  ASSERT_FALSE(burned.has_value());
  EXPECT_EQ(burned.error().kind(), HistoryError::Kind::Db);
  EXPECT_FALSE(mark_pasted(engine(), id, kNow).has_value());
  // Neither the failed burn nor the failed touch changed the list.
  EXPECT_EQ(engine().clips, before);
  EXPECT_TRUE(row_exists(burn_id));
}

// --- touch_clip -------------------------------------------------------------

TEST_F(ClipOpsTest, TouchReplacesOnlyTheSourceValuesGiven) {
  Clip c = text_clip("x", 5);
  c.source_app = "Old App";
  c.source_bundle = "com.example.old";
  const std::int64_t id = store(c).id;

  // Only the app name is given, so only source_app is replaced in the row.
  ASSERT_TRUE(touch_clip(engine().database, id, kNow, std::string("New App"), std::nullopt).has_value());
  EXPECT_EQ(int_column(id, "used_at"), kNow);
  EXPECT_EQ(sealed_column(id, "source_app", FieldKind::ClipSourceApp), "New App");
  EXPECT_EQ(sealed_column(id, "source_bundle", FieldKind::ClipSourceBundle), "com.example.old");
  // An id with no row still reports success.
  EXPECT_TRUE(touch_clip(engine().database, 424242, kNow, std::nullopt, std::nullopt).has_value())
      << "a missing row is no error";
}

// --- update_text ------------------------------------------------------------

TEST_F(ClipOpsTest, EditAbsorbsAPinnedDuplicateAndItsCollection) {
  Clip edited = text_clip("draft", 10);
  // The expiry, burn flag and formats of the edited clip are expected to be cleared by absorbing
  // the pinned duplicate.
  edited.expires_at = kNow + 60'000;
  edited.burn_after_paste = true;
  edited.formatted = true;
  const std::int64_t id = store(edited).id;
  Clip pinned = text_clip("final", 20);
  pinned.pinned = true;
  pinned.collection_id = 4;
  const std::int64_t pinned_id = store(pinned).id;
  const std::int64_t bystander = store(text_clip("unrelated", 40)).id;

  // Index 0 is the first clip stored; mark_used is false, so used_at must stay 10.
  auto result = update_text(engine(), 0, "final", ClipFormats{}, kNow, false);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(*result, id);

  ASSERT_EQ(engine().clips.size(), 2u);
  const Clip& c = engine().clips[0];
  EXPECT_EQ(c.id, id);
  EXPECT_EQ(c.text, "final");
  EXPECT_TRUE(c.pinned);
  // The duplicate's pin and collection pass to the edited clip, which keeps its own id.
  EXPECT_EQ(c.collection_id, std::optional<std::int64_t>(4));
  EXPECT_EQ(c.expires_at, std::nullopt);
  EXPECT_FALSE(c.burn_after_paste);
  EXPECT_FALSE(c.formatted) << "an edit drops the formats";
  EXPECT_EQ(c.used_at, 10) << "the edit command does not mark the clip used";
  EXPECT_EQ(engine().clips[1].id, bystander);

  // The absorbed duplicate's row is gone, and the edited row holds the new text and flags.
  EXPECT_FALSE(row_exists(pinned_id));
  EXPECT_EQ(sealed_column(id, "text", FieldKind::ClipText), "final");
  EXPECT_EQ(int_column(id, "pinned"), 1);
  EXPECT_EQ(int_column(id, "collection_id"), 4);
  EXPECT_EQ(int_column(id, "expires_at"), std::nullopt);
  EXPECT_EQ(int_column(id, "burn_after_paste"), 0);
  EXPECT_EQ(sealed_column(id, "html", FieldKind::ClipHtml), std::nullopt);
  // No row keeps an rtf blob once the edit has dropped the formats.
  EXPECT_EQ(count("SELECT COUNT(*) FROM clips WHERE rtf IS NOT NULL"), 0);
}

TEST_F(ClipOpsTest, MergeKeepsGivenFormatsAndMarksTheClipUsed) {
  const std::int64_t id = store(text_clip("short", 10)).id;
  ClipFormats formats;
  formats.html = Bytes{'<', 'p', '>'};
  // Only html is given, and mark_used is true.
  auto result = update_text(engine(), 0, "short and longer", formats, kNow, true);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(engine().clips[0].formatted);
  EXPECT_EQ(engine().clips[0].used_at, kNow);
  EXPECT_EQ(sealed_column(id, "html", FieldKind::ClipHtml), "<p>");
  EXPECT_EQ(int_column(id, "used_at"), kNow);
  // The one row has no rtf, because only html was given.
  EXPECT_EQ(count("SELECT COUNT(*) FROM clips WHERE rtf IS NULL"), 1);
}

TEST_F(ClipOpsTest, EditToASecretMovesTheClipIntoMemoryOnly) {
  Clip c = text_clip("note", 10);
  c.pinned = true;
  c.collection_id = 2;
  c.formatted = true;
  c.source_app = "Terminal";
  const std::int64_t id = store(c).id;
  // Detection is off only while the token clip is stored, so it gets a row and becomes a duplicate
  // of the secret edit below.
  engine().settings.detect_secrets = false;
  const std::int64_t dup = store(text_clip(github_token(), 20)).id;
  engine().settings.detect_secrets = true;
  // The new memory-only id is the current next_temp_id, and the counter then moves down by one.
  const std::int64_t next = engine().next_temp_id;

  auto result = update_text(engine(), 0, github_token(), ClipFormats{}, kNow, false);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, next);
  EXPECT_EQ(engine().next_temp_id, next - 1);

  ASSERT_EQ(engine().clips.size(), 1u);
  const Clip& s = engine().clips[0];
  EXPECT_EQ(s.id, next);
  EXPECT_EQ(s.secret, static_cast<std::uint8_t>(SecretKind::GithubToken));
  // Turning into a secret drops the pin, collection, formats and burn flag.
  EXPECT_FALSE(s.pinned);
  EXPECT_EQ(s.collection_id, std::nullopt);
  EXPECT_FALSE(s.formatted);
  EXPECT_FALSE(s.burn_after_paste);
  // The expiry is set fresh from kNow and not kept from the original clip.
  EXPECT_EQ(s.expires_at, std::optional<std::int64_t>(kNow + 300'000));
  // Source names and created_at survive the move into memory.
  EXPECT_EQ(s.source_app, std::optional<std::string>("Terminal"));
  EXPECT_EQ(s.created_at, 10);
  EXPECT_FALSE(row_exists(id));
  // Both the edited row and its duplicate row are gone.
  EXPECT_FALSE(row_exists(dup));
}

TEST_F(ClipOpsTest, EditToASecretWithDetectionOffStaysStored) {
  engine().settings.detect_secrets = false;
  const std::int64_t id = store(text_clip("note")).id;
  auto result = update_text(engine(), 0, github_token(), ClipFormats{}, kNow, false);
  // With detection off, the token text is stored as ordinary text under the same id.
  ASSERT_EQ(result.value_or(0), id);
  EXPECT_EQ(engine().clips[0].secret, kNoSecret);
  EXPECT_EQ(sealed_column(id, "text", FieldKind::ClipText), github_token());
}

TEST_F(ClipOpsTest, SecretLifetimeSaturatesInsteadOfWrapping) {
  store(text_clip("note"));
  // This lifetime in seconds, turned into milliseconds, is beyond the int64 range, so the expiry
  // must saturate at kMaxMillis.
  engine().settings.secret_ttl_secs = std::numeric_limits<std::int64_t>::max() / 10;
  auto result = update_text(engine(), 0, github_token(), ClipFormats{}, kNow, false);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(engine().clips[0].expires_at, std::optional<std::int64_t>(kMaxMillis));
  // A saturated expiry keeps the clip alive instead of wrapping into the past.
  EXPECT_TRUE(is_alive(engine().clips[0], kNow + 1'000'000));
}

TEST_F(ClipOpsTest, EditFailureLeavesMemoryAndRowsUnchanged) {
  store(text_clip("draft", 10));
  Clip pinned = text_clip("final", 20);
  pinned.pinned = true;
  const std::int64_t pinned_id = store(pinned).id;
  const auto before = engine().clips;
  const std::int64_t next = engine().next_temp_id;

  fail_on("UPDATE");  // the duplicate's delete succeeds, then the update fails
  // The duplicate delete and the text update run in one transaction, and the failed update rolls
  // the delete back.
  auto absorbed = update_text(engine(), 0, "final", ClipFormats{}, kNow, true);
  ASSERT_FALSE(absorbed.has_value());
  EXPECT_EQ(absorbed.error().kind(), HistoryError::Kind::Db);
  EXPECT_EQ(engine().clips, before);
  EXPECT_TRUE(row_exists(pinned_id)) << "the transaction was rolled back";
  EXPECT_EQ(sealed_column(before[0].id, "text", FieldKind::ClipText), "draft");

  fail_on("DELETE");
  // With DELETE failing as well, the secret path cannot remove the row, and no temporary id is
  // used up.
  auto secret = update_text(engine(), 0, github_token(), ClipFormats{}, kNow, true);
  ASSERT_FALSE(secret.has_value());
  EXPECT_EQ(engine().clips, before);
  EXPECT_EQ(engine().next_temp_id, next);
  // Both rows survive the failed secret edit.
  EXPECT_EQ(row_count(), 2);
}

TEST_F(ClipOpsTest, EditWithAnIndexBeyondTheListStops) {
  // Index 3 is beyond the empty list; the death message must contain "index".
  EXPECT_DEATH((void)update_text(engine(), 3, "x", ClipFormats{}, kNow, false), "index");
}

// --- apply_expiry -----------------------------------------------------------

TEST_F(ClipOpsTest, ExpiryAfterSecondsUnpinsAndLeavesTheCollection) {
  Clip c = text_clip("x");
  c.pinned = true;
  c.collection_id = 3;
  c.burn_after_paste = true;
  const std::int64_t id = store(c).id;

  // ExpiryArg::after(60) gives an expiry of kNow + 60'000 milliseconds.
  ASSERT_TRUE(apply_expiry(engine(), id, ExpiryArg::after(60), kNow).has_value());
  const Clip& after = *find(id);
  EXPECT_EQ(after.expires_at, std::optional<std::int64_t>(kNow + 60'000));
  EXPECT_FALSE(after.pinned);
  EXPECT_EQ(after.collection_id, std::nullopt);
  // After does not clear the burn flag.
  EXPECT_TRUE(after.burn_after_paste) << "burn flag stays";
  EXPECT_EQ(int_column(id, "expires_at"), kNow + 60'000);
  EXPECT_EQ(int_column(id, "pinned"), 0);
  EXPECT_EQ(int_column(id, "collection_id"), std::nullopt);
}

TEST_F(ClipOpsTest, ExpiryFromAHugeSecondCountIsFarFutureNotPast) {
  const std::int64_t id = store(text_clip("x")).id;
  // Each value saturates to kMaxMillis, and the clip is still alive a second later.
  for (const std::uint64_t secs : {std::uint64_t{UINT64_MAX}, std::uint64_t{1} << 63,
                                   std::uint64_t{9'223'372'036'854'775}}) {
    ASSERT_TRUE(apply_expiry(engine(), id, ExpiryArg::after(secs), kNow).has_value());
    EXPECT_EQ(find(id)->expires_at, std::optional<std::int64_t>(kMaxMillis)) << secs;
    EXPECT_TRUE(is_alive(*find(id), kNow + 1000));
  }
}

TEST_F(ClipOpsTest, ExpiryAfterPasteKeepsTheTimeAndNeverClearsBoth) {
  Clip c = text_clip("x");
  c.expires_at = kNow + 5;
  c.pinned = true;
  const std::int64_t id = store(c).id;

  // After-paste unpins the clip but keeps the earlier time of kNow + 5.
  ASSERT_TRUE(apply_expiry(engine(), id, ExpiryArg::after_paste(), kNow).has_value());
  EXPECT_TRUE(find(id)->burn_after_paste);
  EXPECT_FALSE(find(id)->pinned);
  EXPECT_EQ(find(id)->expires_at, std::optional<std::int64_t>(kNow + 5));

  // Never clears both the time and the burn flag, in memory and in the row.
  ASSERT_TRUE(apply_expiry(engine(), id, ExpiryArg::never(), kNow).has_value());
  EXPECT_FALSE(find(id)->burn_after_paste);
  EXPECT_EQ(find(id)->expires_at, std::nullopt);
  EXPECT_EQ(int_column(id, "burn_after_paste"), 0);
  EXPECT_EQ(int_column(id, "expires_at"), std::nullopt);
}

TEST_F(ClipOpsTest, ExpiryOnASecretStaysInMemory) {
  // UPDATE fails, so every success below proves that no statement ran for the secret.
  fail_on("UPDATE");
  Clip s = text_clip(github_token());
  s.expires_at = kNow + 300'000;
  const std::int64_t id = keep(s).id;
  const Clip before = *find(id);

  ASSERT_TRUE(apply_expiry(engine(), id, ExpiryArg::never(), kNow).has_value());
  // Never leaves a secret exactly as it was, expiry included.
  EXPECT_EQ(*find(id), before) << "never changes nothing on a secret";
  ASSERT_TRUE(apply_expiry(engine(), id, ExpiryArg::after(10), kNow).has_value());
  // After sets a secret's new expiry in memory only.
  EXPECT_EQ(find(id)->expires_at, std::optional<std::int64_t>(kNow + 10'000));
}

TEST_F(ClipOpsTest, ExpiryFailureAndUnknownIdLeaveMemoryUnchanged) {
  Clip c = text_clip("x");
  c.pinned = true;
  const std::int64_t id = store(c).id;
  const auto before = engine().clips;
  fail_on("UPDATE");
  // Every kind fails with Db on a stored clip when its UPDATE fails.
  for (const ExpiryArg& arg : {ExpiryArg::after(5), ExpiryArg::after_paste(), ExpiryArg::never()}) {
    auto r = apply_expiry(engine(), id, arg, kNow);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), HistoryError::Kind::Db);
  }
  EXPECT_EQ(engine().clips, before);
  // An unknown id gives NotFound before any statement.
  EXPECT_EQ(apply_expiry(engine(), 99, ExpiryArg::never(), kNow).error(), HistoryError::not_found(99));
}

// --- flag primitives ----------------------------------------------------------

TEST_F(ClipOpsTest, SavedFlagsReachTheRowAndAFailedSaveKeepsTheClip) {
  const std::int64_t id = store(text_clip("x")).id;
  Clip copy = clone_clip(*find(id));
  copy.pinned = true;
  copy.collection_id = 8;
  copy.expires_at.reset();
  ASSERT_TRUE(save_clip_flags(engine().database, copy).has_value());
  EXPECT_EQ(int_column(id, "pinned"), 1);
  EXPECT_EQ(int_column(id, "collection_id"), 8);
  // save_clip_flags writes only the row; the clip in memory stays unpinned.
  EXPECT_FALSE(find(id)->pinned) << "saving does not touch memory";

  fail_on("UPDATE");
  Clip other = clone_clip(*find(id));
  other.pinned = true;
  auto saved = save_clip_flags(engine().database, other);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().kind(), HistoryError::Kind::Db);
  // The failed copy is dropped, and the clip in memory stays as it was.
  drop_clip(std::move(other));
  EXPECT_FALSE(find(id)->pinned);
}

// --- delete_clip and clear_since -------------------------------------------

TEST_F(ClipOpsTest, DeleteRemovesRowThenMemoryAndKeepsOrder) {
  const std::int64_t a = store(text_clip("a")).id;
  const std::int64_t b = store(text_clip("b")).id;
  const std::int64_t s = keep(text_clip(github_token())).id;
  const std::int64_t c = store(text_clip("c")).id;
  // last_clip is not adjusted by delete_clip.
  engine().last_clip = b;

  ASSERT_TRUE(delete_clip(engine(), b).has_value());
  // A memory-only secret is deleted without a statement.
  ASSERT_TRUE(delete_clip(engine(), s).has_value());
  ASSERT_EQ(engine().clips.size(), 2u);
  EXPECT_EQ(engine().clips[0].id, a);
  // The clips that remain keep their order.
  EXPECT_EQ(engine().clips[1].id, c);
  EXPECT_FALSE(row_exists(b));
  EXPECT_EQ(engine().last_clip, std::optional<std::int64_t>(b)) << "left for capture to miss";
  // Deleting the same id again reports NotFound.
  EXPECT_EQ(delete_clip(engine(), b).error(), HistoryError::not_found(b));

  const auto before = engine().clips;
  fail_on("DELETE");
  // A failed DELETE leaves both the list and the row.
  ASSERT_FALSE(delete_clip(engine(), a).has_value());
  EXPECT_EQ(engine().clips, before);
  EXPECT_TRUE(row_exists(a));
}

TEST_F(ClipOpsTest, ClearSinceRemovesRecentUnkeptClipsSecretsIncluded) {
  const std::int64_t old_clip = store(text_clip("old", 100)).id;
  Clip pinned = text_clip("pinned", 900);
  pinned.pinned = true;
  const std::int64_t pinned_id = store(pinned).id;
  Clip filed = text_clip("filed", 900);
  filed.collection_id = 1;
  const std::int64_t filed_id = store(filed).id;
  const std::int64_t recent = store(text_clip("recent", 500)).id;
  keep(text_clip(github_token(), 600));

  // Since 500: "recent" (500) and the secret (600) go, while pinned and filed stay even though
  // they were created at 900.
  auto recent_only = clear_since(engine(), 500);
  ASSERT_EQ(recent_only.value_or(0), 2u);
  EXPECT_FALSE(row_exists(recent));
  EXPECT_NE(find(old_clip), nullptr);

  keep(text_clip("another secret", 50));
  // With the minimum time, the old clip and the new secret go, leaving the pinned and filed clips
  // with their two rows.
  auto all = clear_since(engine(), std::numeric_limits<std::int64_t>::min());
  ASSERT_EQ(all.value_or(0), 2u);
  ASSERT_EQ(engine().clips.size(), 2u);
  EXPECT_EQ(engine().clips[0].id, pinned_id);
  EXPECT_EQ(engine().clips[1].id, filed_id);
  EXPECT_EQ(row_count(), 2);
}

TEST_F(ClipOpsTest, ClearSinceFailureRemovesNothing) {
  store(text_clip("a"));
  keep(text_clip(github_token()));
  const auto before = engine().clips;
  fail_on("DELETE");
  // The stored clip's delete fails, so nothing is erased, not even the memory-only secret.
  auto cleared = clear_since(engine(), std::numeric_limits<std::int64_t>::min());
  ASSERT_FALSE(cleared.has_value());
  EXPECT_EQ(cleared.error().kind(), HistoryError::Kind::Db);
  EXPECT_EQ(engine().clips, before) << "the secret stays too";
  EXPECT_EQ(row_count(), 1);
}

// --- combine_clips and bundles_in_use ---------------------------------------

TEST_F(ClipOpsTest, CombineJoinsDistinctTextsInOrder) {
  const std::int64_t three = store(text_clip("three")).id;
  const std::int64_t five = store(text_clip("five")).id;
  engine().settings.combine_separator = " | ";
  // The repeated id counts once, and the order of first appearance is kept.
  const std::vector<std::int64_t> ids{five, three, five};
  auto combined = combine_clips(engine(), ids);
  ASSERT_TRUE(combined.has_value());
  EXPECT_EQ(*combined, (CombinedClips{"five | three", {five, three}}));
}

TEST_F(ClipOpsTest, CombineRefusesByTheFirstFailingId) {
  const std::int64_t text = store(text_clip("t")).id;
  Clip pic = text_clip("");
  pic.image = ImageMeta{Hash32{1}, 2, 3, 4};
  const std::int64_t image = store(pic).id;
  Clip f = text_clip("");
  f.files = {"/a"};
  const std::int64_t files = store(f).id;
  const std::int64_t secret = keep(text_clip(github_token())).id;

  using K = HistoryError::Kind;
  // 1001 copies of one id exceed the limit even though only one id is distinct.
  const std::vector<std::int64_t> too_many(1001, text);
  struct Case {
    const char* name;
    std::vector<std::int64_t> ids;
    HistoryError want;
  };
  const std::vector<Case> cases = {
      {"empty", {}, HistoryError::of(K::InvalidText)},
      {"1001 repeated ids", too_many, HistoryError::of(K::InvalidText)},
      {"unknown", {text, 77}, HistoryError::not_found(77)},
      {"picture", {text, image}, HistoryError::of(K::NotText)},
      {"files", {files}, HistoryError::of(K::NotText)},
      {"secret", {secret, image}, HistoryError::of(K::SecretProtected)},
      {"first failure decides", {text, 77, secret}, HistoryError::not_found(77)},
  };
  for (const Case& c : cases) {
    auto r = combine_clips(engine(), c.ids);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), c.want) << c.name;
  }
  // Exactly 1000 repeats are allowed and give the single text "t".
  const std::vector<std::int64_t> thousand(1000, text);
  EXPECT_EQ(combine_clips(engine(), thousand).value().text, "t");
}

TEST_F(ClipOpsTest, BundlesInUseAreDistinctAndIncludeSecrets) {
  Clip a = text_clip("a");
  a.source_bundle = "com.example.a";
  store(a);
  Clip b = text_clip("b");
  b.source_bundle = "com.example.a";
  store(b);
  store(text_clip("none"));
  Clip s = text_clip(github_token());
  s.source_bundle = "com.example.s";
  keep(s);
  // The duplicate bundle appears once, the clip with no bundle adds nothing, and the secret's
  // bundle is included.
  EXPECT_EQ(bundles_in_use(engine().clips),
            (std::unordered_set<std::string>{"com.example.a", "com.example.s"}));
}

}  // namespace
}  // namespace tavo
