// The text path of a capture: refresh, append, replace, store, and secrets
// that stay in memory only.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <limits>
#include <set>

#include "core/capture.h"
#include "core/secrets.h"
#include "core/testing/capture_fixture.h"
#include "core/testing/history_files.h"
#include "core/time.h"

namespace tavo {
namespace {

using testing::bytes_of;
using testing::CaptureTest;
using testing::files_copy;
using testing::picture_copy;
using testing::text_copy;
using testing::kBrowser;
using testing::kEditor;
using testing::kMail;
using testing::kTerminal;

// Adds nothing to CaptureTest, so each test below runs on that fixture's engine and helpers under
// its own suite name; all times passed to capture are milliseconds.
class CaptureTextTest : public CaptureTest {};

// ---------------------------------------------------------------------------
// Store and refresh

TEST_F(CaptureTextTest, SameTextTwiceIsNewThenRefreshedInItsPlace) {
  // The second copy comes from another source and lands at index 1, so the later refresh of
  // "hello" can be checked for staying at index 0 instead of moving.
  const auto first = capture(text_copy("hello"), 1'000);
  ASSERT_EQ(first.kind, CaptureKind::New);
  ASSERT_GT(first.clip_id, 0);
  const auto other = capture(text_copy("other", kBrowser), 2'000);
  ASSERT_EQ(other.kind, CaptureKind::New);
  EXPECT_EQ(index_of(other.clip_id), 1u);  // a new clip is always last

  const auto again = capture(text_copy("hello"), 3'000);
  // A refresh returns the stored clip's id with SkipReason::Empty as the no-skip value. It moves
  // used_at to 3'000 in memory and in the row, keeps created_at at 1'000, and writes no third row.
  EXPECT_EQ(again, (CaptureOutcome{CaptureKind::Refreshed, SkipReason::Empty, first.clip_id}));
  EXPECT_EQ(index_of(first.clip_id), 0u);
  EXPECT_EQ(find(first.clip_id)->used_at, 3'000);
  EXPECT_EQ(find(first.clip_id)->created_at, 1'000);
  EXPECT_EQ(int_column(first.clip_id, "used_at"), 3'000);
  EXPECT_EQ(row_count(), 2);
}

// One text carrying html and rtf: the clip is marked formatted, gets no secret kind and no expiry,
// and each text column is stored sealed. sealed_column opens each column with its FieldKind to
// compare the plain value.
TEST_F(CaptureTextTest, ANewTextIsSealedIntoEveryColumn) {
  CapturedClip c = text_copy("sealed text");
  c.html = bytes_of("<b>sealed</b>");
  c.rtf = bytes_of("{\\rtf1 sealed}");
  const auto out = capture(std::move(c), 7'000);
  const Clip* clip = find(out.clip_id);
  ASSERT_NE(clip, nullptr);
  EXPECT_TRUE(clip->formatted);
  EXPECT_EQ(clip->secret, kNoSecret);
  EXPECT_FALSE(clip->expires_at.has_value());
  EXPECT_EQ(sealed_column(out.clip_id, "text", FieldKind::ClipText), "sealed text");
  EXPECT_EQ(sealed_column(out.clip_id, "source_app", FieldKind::ClipSourceApp), clip->source_app);
  // text_copy without a bundle argument takes kEditor as its source.
  EXPECT_EQ(sealed_column(out.clip_id, "source_bundle", FieldKind::ClipSourceBundle), kEditor);
  EXPECT_EQ(sealed_column(out.clip_id, "html", FieldKind::ClipHtml), "<b>sealed</b>");
  EXPECT_EQ(sealed_column(out.clip_id, "rtf", FieldKind::ClipRtf), "{\\rtf1 sealed}");
  EXPECT_EQ(int_column(out.clip_id, "created_at"), 7'000);
  EXPECT_EQ(int_column(out.clip_id, "pinned"), 0);
  EXPECT_FALSE(int_column(out.clip_id, "expires_at").has_value());
  EXPECT_FALSE(int_column(out.clip_id, "image_width").has_value());
  // The keyed hash of the text, written as a blob literal, finds exactly this one row, so the hash
  // column holds text_hash under the fixture's keys rather than the text.
  EXPECT_EQ(count("SELECT COUNT(*) FROM clips WHERE hash = x'" + hash_hex(text_hash(keys_, "sealed text")) + "'"),
            1);
}

// A second copy of the same text decides whether the stored source changes. The source is kept
// only when the first source is listed and the second is unlisted or absent. The settings can add
// a bundle to the list or remove one from it.
TEST_F(CaptureTextTest, AListedSourceIsKeptUnlessTheNewCopyIsFromAListedSourceToo) {
  struct Case {
    const char* name;
    std::optional<std::string> first;
    std::optional<std::string> second;  // the capture's bundle; its app is "App <bundle>"
    bool taken;
    std::function<void(Settings&)> settings = [](Settings&) {};
  };
  const std::vector<Case> cases = {
      {"unlisted then unlisted", kEditor, kTerminal, true},
      {"listed then unlisted", kBrowser, kEditor, false},
      {"listed then listed", kBrowser, kMail, true},
      {"unlisted then listed", kEditor, kBrowser, true},
      {"listed then no source", kBrowser, std::nullopt, false},
      {"listed by the user then unlisted", "com.example.chat", kEditor, false,
       [](Settings& s) { s.paste_sources.added = {"com.example.chat"}; }},
      {"removed by the user then unlisted", kBrowser, kEditor, true,
       [](Settings& s) { s.paste_sources.removed = {kBrowser}; }},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh engine and applies its settings before the first copy, so no
    // clip or setting carries over between cases.
    reset_engine();
    c.settings(engine().settings);
    const auto first = capture(text_copy(c.name, c.first), 1'000);
    capture(text_copy(c.name, c.second), 2'000);
    const Clip* clip = find(first.clip_id);
    // Trace "listed then unlisted": taken is false, so want is kBrowser and want_app is "App " +
    // kBrowser. used_at is 2'000 in every case because the refresh happens whether or not the
    // source moves.
    const std::optional<std::string> want = c.taken ? c.second : c.first;
    const std::optional<std::string> want_app = want ? std::optional<std::string>("App " + *want) : std::nullopt;
    EXPECT_EQ(clip->source_bundle, want) << c.name;
    EXPECT_EQ(clip->source_app, want_app) << c.name;
    EXPECT_EQ(sealed_column(first.clip_id, "source_bundle", FieldKind::ClipSourceBundle), want) << c.name;
    EXPECT_EQ(clip->used_at, 2'000) << c.name;
  }
}

// The copy's formats replace the stored ones unless the clip is pinned or collected and already
// formatted. "plain clip, plain copy" ends with no html, so an unkept clip also loses formats to a
// plain copy. "pinned clip without formats" still takes the copy's html.
TEST_F(CaptureTextTest, RefreshTakesTheCopysFormatsUnlessAKeeperAlreadyHasSome) {
  struct Case {
    const char* name;
    bool pinned;
    std::optional<std::int64_t> collection;
    bool formatted;  // the stored clip has "<b>x</b>"
    std::optional<std::string> html;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"plain clip, plain copy", false, std::nullopt, true, std::nullopt, std::nullopt},
      {"plain clip, formatted copy", false, std::nullopt, true, "<i>new</i>", "<i>new</i>"},
      {"pinned formatted clip, plain copy", true, std::nullopt, true, std::nullopt, "<b>x</b>"},
      {"collected formatted clip, formatted copy", false, 3, true, "<i>new</i>", "<b>x</b>"},
      {"pinned clip without formats", true, std::nullopt, false, "<i>new</i>", "<i>new</i>"},
  };
  for (const Case& c : cases) {
    reset_engine();
    Clip seed = text_clip("styled text");
    seed.pinned = c.pinned;
    seed.collection_id = c.collection;
    seed.formatted = c.formatted;
    seed.source_bundle = kEditor;
    // store writes the seeded clip directly, bypassing capture, so pinned, collection and
    // formatted are set exactly as the case asks.
    const std::int64_t id = store(seed).id;
    CapturedClip copy = text_copy("styled text");
    if (c.html) copy.html = bytes_of(*c.html);
    const auto out = capture(std::move(copy), 5'000);
    EXPECT_EQ(out, (CaptureOutcome{CaptureKind::Refreshed, SkipReason::Empty, id})) << c.name;
    // The formatted flag must agree with whether an html column remains after the refresh.
    EXPECT_EQ(find(id)->formatted, c.want.has_value()) << c.name;
    EXPECT_EQ(sealed_column(id, "html", FieldKind::ClipHtml), c.want) << c.name;
    EXPECT_EQ(find(id)->pinned, c.pinned) << c.name;
  }
}

// After a picture is captured, an empty text sent through store_text is created as a second clip
// with no image, rather than matching the picture.
TEST_F(CaptureTextTest, StoreTextNeverTakesAPictureForAnEmptyText) {
  capture(picture_copy(3), 1'000);
  auto kept = store_text(engine(), text_copy(""), 2'000);
  // store_text returns an expected-like value; debug() on its error explains a failure.
  ASSERT_TRUE(kept.has_value()) << kept.error().debug();
  EXPECT_TRUE(kept->created);
  EXPECT_EQ(find(kept->clip_id)->image, std::nullopt);
  EXPECT_EQ(engine().clips.size(), 2u);
}

// ---------------------------------------------------------------------------
// Append on a double copy

TEST_F(CaptureTextTest, ADoubleCopyAppendsToThePreviousTextWithTheSeparator) {
  // The third capture argument marks a double copy. Here it comes 200 ms after the first copy and
  // joins the texts with the " + " separator.
  engine().settings.merge_separator = " + ";
  CapturedClip first = text_copy("abc");
  first.html = bytes_of("<p>abc</p>");
  const auto a = capture(std::move(first), 1'000);
  CapturedClip second = text_copy("def");
  second.html = bytes_of("<p>def</p>");
  const auto merged = capture(std::move(second), 1'200, true);
  EXPECT_EQ(merged, (CaptureOutcome{CaptureKind::Appended, SkipReason::Empty, a.clip_id}));
  const Clip* clip = find(a.clip_id);
  EXPECT_EQ(clip->text, "abc + def");
  EXPECT_EQ(clip->used_at, 1'200);
  // The merged clip keeps neither copy's html: formatted is false and the html column is null,
  // while the sealed text holds the joined value.
  EXPECT_FALSE(clip->formatted);
  EXPECT_EQ(sealed_column(a.clip_id, "text", FieldKind::ClipText), "abc + def");
  EXPECT_FALSE(sealed_column(a.clip_id, "html", FieldKind::ClipHtml).has_value());
  EXPECT_EQ(engine().clips.size(), 1u);
  // No clip is added, and last_clip stays on the merged clip, so a further double copy would
  // extend the same text.
  EXPECT_EQ(engine().last_clip, a.clip_id);
}

// max_chars counts characters, not bytes. "abcd-éfg" is 8 characters (9 UTF-8 bytes, since é takes
// two), so it fits exactly. Adding "-h" would make 10, so "h" is stored as its own clip and the
// merged text is left unchanged.
TEST_F(CaptureTextTest, AnAppendBeyondTheLimitStoresTheCopyOnItsOwn) {
  engine().settings.max_chars = 8;
  engine().settings.merge_separator = "-";
  const auto a = capture(text_copy("abcd"), 1'000);
  const auto exact = capture(text_copy("éfg"), 1'100, true);  // "abcd-éfg": 8 characters
  EXPECT_EQ(exact.kind, CaptureKind::Appended);
  const auto over = capture(text_copy("h"), 1'200, true);
  EXPECT_EQ(over.kind, CaptureKind::New);
  EXPECT_NE(over.clip_id, a.clip_id);
  EXPECT_EQ(find(a.clip_id)->text, "abcd-éfg");
  EXPECT_EQ(find(over.clip_id)->text, "h");
}

// Unlike a longer selection, a double copy is not stopped by pinning. last_clip is pointed at the
// stored clip by hand so it is the target.
TEST_F(CaptureTextTest, ADoubleCopyStillAppendsToAPinnedClip) {
  Clip pinned = text_clip("note");
  pinned.pinned = true;
  const std::int64_t id = store(pinned).id;
  engine().last_clip = id;
  const auto out = capture(text_copy(" more"), 2'000, true);
  EXPECT_EQ(out, (CaptureOutcome{CaptureKind::Appended, SkipReason::Empty, id}));
  // "note" plus " more" gives "note more", so the fixture's default separator adds nothing.
  EXPECT_EQ(find(id)->text, "note more");
  EXPECT_TRUE(find(id)->pinned);
}

// A secret gets a negative id and lives in memory only. When it is the last clip, the double copy
// neither appends to it nor falls back to "plain before", and the text becomes a new clip.
TEST_F(CaptureTextTest, ASecretAsLastClipIsNoTargetAndTheTextIsStored) {
  const auto before = capture(text_copy("plain before"), 1'000);
  const auto secret = capture(text_copy(testing::github_token()), 2'000);
  ASSERT_LT(secret.clip_id, 0);
  const auto out = capture(text_copy("after"), 2'100, true);
  EXPECT_EQ(out.kind, CaptureKind::New);
  EXPECT_EQ(find(before.clip_id)->text, "plain before");
  EXPECT_EQ(find(secret.clip_id)->text, testing::github_token());
}

// last_clip points to a clip that expired at 9'500 before the 10'000 copy, so the target is the
// alive clip with the latest time. "tie a" and "tie b" share 5'000, and b, stored later, wins. The
// expired clip is skipped even though 9'000 is later.
TEST_F(CaptureTextTest, WithoutAnAliveLastClipTheLatestUsedAliveClipIsTheTarget) {
  Clip gone = text_clip("expired", 9'000);
  gone.expires_at = 9'500;
  const std::int64_t gone_id = store(gone).id;
  const std::int64_t a = store(text_clip("tie a", 5'000)).id;
  const std::int64_t b = store(text_clip("tie b", 5'000)).id;
  store(text_clip("older", 4'000));
  engine().last_clip = gone_id;
  const auto out = capture(text_copy("!"), 10'000, true);
  EXPECT_EQ(out, (CaptureOutcome{CaptureKind::Appended, SkipReason::Empty, b}));
  EXPECT_EQ(find(b)->text, "tie b!");
  EXPECT_EQ(find(a)->text, "tie a");
  EXPECT_EQ(find(gone_id)->text, "expired");
}

TEST_F(CaptureTextTest, AnAppendThatFormsASecretLeavesTheDatabase) {
  // The prefix is split across a concatenation and stored as an ordinary clip with a positive id.
  const auto half = capture(text_copy("gh" + std::string("p_")), 1'000);
  ASSERT_GT(half.clip_id, 0);
  // Appending alnum(36) makes the joined text detect as a GitHub token. The clip moves to memory
  // under a negative id, its row is deleted so row_count is 0, and last_clip follows the new id.
  const auto out = capture(text_copy(testing::alnum(36)), 1'100, true);
  EXPECT_EQ(out.kind, CaptureKind::Appended);
  EXPECT_LT(out.clip_id, 0);
  EXPECT_EQ(engine().last_clip, out.clip_id);
  EXPECT_FALSE(row_exists(half.clip_id));
  EXPECT_EQ(row_count(), 0);
  EXPECT_EQ(find(out.clip_id)->secret, static_cast<std::uint8_t>(SecretKind::GithubToken));
}

// ---------------------------------------------------------------------------
// Replace by a longer selection

TEST_F(CaptureTextTest, ALongerSelectionFromTheSameAppWithinTheWindowReplacesTheText) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> bundle;
    std::int64_t at;  // the word was copied at 100,000; the window is 30 s
    CaptureKind want;
    std::function<void(Settings&)> settings = [](Settings&) {};
  };
  const std::vector<Case> cases = {
      {"at the end of the window", "docker ps -a", kTerminal, 130'000, CaptureKind::Replaced},
      {"a millisecond later", "docker ps -a", kTerminal, 130'001, CaptureKind::New},
      {"clock went back", "docker ps -a", kTerminal, 90'000, CaptureKind::Replaced},
      {"from another app", "docker ps -a", kEditor, 101'000, CaptureKind::New},
      {"without a bundle", "docker ps -a", std::nullopt, 101'000, CaptureKind::New},
      {"not containing the word", "podman ps", kTerminal, 101'000, CaptureKind::New},
      {"the same word", "docker", kTerminal, 101'000, CaptureKind::Refreshed},
      {"replacing switched off", "docker ps -a", kTerminal, 101'000, CaptureKind::New,
       [](Settings& s) { s.replace_extended = false; }},
      {"window of zero", "docker ps -a", kTerminal, 100'000, CaptureKind::Replaced,
       [](Settings& s) { s.replace_window_secs = 0; }},
      {"huge window saturates", "docker ps -a", kTerminal, std::numeric_limits<std::int64_t>::max(),
       CaptureKind::Replaced, [](Settings& s) { s.replace_window_secs = std::numeric_limits<std::int64_t>::max(); }},
  };
  for (const Case& c : cases) {
    reset_engine();
    c.settings(engine().settings);
    const auto word = capture(text_copy("docker", kTerminal), 100'000);
    const auto out = capture(text_copy(c.text, c.bundle), c.at);
    EXPECT_EQ(out.kind, c.want) << c.name;
    // A replacement keeps the word's id and leaves one clip; every other outcome leaves "docker"
    // untouched.
    if (c.want == CaptureKind::Replaced) {
      EXPECT_EQ(out.clip_id, word.clip_id) << c.name;
      EXPECT_EQ(find(word.clip_id)->text, c.text) << c.name;
      EXPECT_EQ(sealed_column(word.clip_id, "text", FieldKind::ClipText), c.text) << c.name;
      EXPECT_EQ(engine().clips.size(), 1u) << c.name;
    } else {
      EXPECT_EQ(find(word.clip_id)->text, "docker") << c.name;
    }
  }
}

// The longer selection replaces the stored text and brings its rtf, so the clip becomes formatted
// from the new copy.
TEST_F(CaptureTextTest, AReplacementKeepsTheCopysFormats) {
  capture(text_copy("word", kTerminal), 1'000);
  CapturedClip longer = text_copy("a word more", kTerminal);
  longer.rtf = bytes_of("{\\rtf1 a word more}");
  const auto out = capture(std::move(longer), 2'000);
  ASSERT_EQ(out.kind, CaptureKind::Replaced);
  EXPECT_TRUE(find(out.clip_id)->formatted);
  EXPECT_EQ(sealed_column(out.clip_id, "rtf", FieldKind::ClipRtf), "{\\rtf1 a word more}");
}

// Runs once for a pinned snippet and once for one in collection 2.
TEST_F(CaptureTextTest, APinnedOrCollectedSnippetIsNeverReplacedByALongerSelection) {
  for (const bool pin : {true, false}) {
    reset_engine();
    Clip snippet = text_clip("docker", 1'000);
    snippet.source_app = "Terminal";
    snippet.source_bundle = kTerminal;
    snippet.pinned = pin;
    if (!pin) snippet.collection_id = 2;
    const std::int64_t id = store(snippet).id;

    // Copying the word refreshes the snippet and makes it the last clip...
    EXPECT_EQ(capture(text_copy("docker", kTerminal), 100'000).clip_id, id);
    EXPECT_EQ(engine().last_clip, id);
    // ...and the longer selection then becomes a clip of its own.
    const auto longer = capture(text_copy("docker ps -a", kTerminal), 101'000);
    EXPECT_EQ(longer.kind, CaptureKind::New) << (pin ? "pinned" : "collected");
    EXPECT_NE(longer.clip_id, id);
    EXPECT_EQ(find(id)->text, "docker");
    EXPECT_EQ(sealed_column(id, "text", FieldKind::ClipText), "docker");
    EXPECT_EQ(find(longer.clip_id)->text, "docker ps -a");
    EXPECT_EQ(row_count(), 2);
  }
}

// ---------------------------------------------------------------------------
// Secrets

TEST_F(CaptureTextTest, EveryDetectedKindIsKeptInMemoryWithItsLifetime) {
  // A 300 s secret lifetime means expires_at is 300'000 ms after capture. Temp ids count down from
  // -1, one per sample, and next_temp_id ends one below the last id given. No sample writes a row.
  engine().settings.secret_ttl_secs = 300;
  std::int64_t now = 1'000'000;
  std::int64_t expected_id = -1;
  for (const auto& sample : testing::detected_samples()) {
    // Each sample must be recognised as its own kind before it is captured, so a detection miss is
    // reported apart from capture behaviour.
    ASSERT_EQ(detect_secret(sample.text), static_cast<std::uint8_t>(sample.kind)) << sample.text;
    // now is advanced before the call, so the expiry check below uses the same time the capture
    // saw.
    const auto out = capture(text_copy(sample.text), now += 1'000);
    EXPECT_EQ(out, (CaptureOutcome{CaptureKind::New, SkipReason::Empty, expected_id--})) << sample.text;
    const Clip* clip = find(out.clip_id);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->secret, static_cast<std::uint8_t>(sample.kind));
    EXPECT_EQ(clip->expires_at, now + 300'000);
    EXPECT_EQ(clip->source_bundle, kEditor);
  }
  EXPECT_EQ(row_count(), 0);
  EXPECT_EQ(engine().next_temp_id, expected_id);
}

// The second copy comes from kBrowser and is marked concealed. The refresh keeps the first id,
// kind GithubToken, source kEditor and created_at, but recomputes the expiry as 3'000 +
// concealed_ttl_secs * 1000. next_temp_id at -2 shows no new temp id was taken.
TEST_F(CaptureTextTest, ASecretCopiedAgainIsRefreshedWithItsNegativeId) {
  const std::string key = testing::github_token();
  const auto first = capture(text_copy(key), 1'000);
  capture(text_copy("between"), 2'000);
  CapturedClip again = text_copy(key, kBrowser);
  again.concealed = true;  // any kind refreshes any kind
  const auto second = capture(std::move(again), 3'000);
  EXPECT_EQ(second, (CaptureOutcome{CaptureKind::Refreshed, SkipReason::Empty, first.clip_id}));
  const Clip* clip = find(first.clip_id);
  EXPECT_EQ(clip->used_at, 3'000);
  EXPECT_EQ(clip->created_at, 1'000);
  EXPECT_EQ(clip->expires_at, 3'000 + engine().settings.concealed_ttl_secs * 1000);
  EXPECT_EQ(clip->secret, static_cast<std::uint8_t>(SecretKind::GithubToken));
  EXPECT_EQ(clip->source_bundle, kEditor);
  EXPECT_EQ(index_of(first.clip_id), 0u);
  EXPECT_EQ(engine().next_temp_id, -2);
}

// 301'000 ms after capture the secret is no longer alive but still sits in clips because no sweep
// ran. Copying it again returns the same id and makes it alive at that time.
TEST_F(CaptureTextTest, AnExpiredSecretNotYetSweptIsRevived) {
  const std::string key = testing::github_token();
  const auto first = capture(text_copy(key), 1'000);
  const std::int64_t later = 1'000 + 301'000;
  ASSERT_FALSE(is_alive(*find(first.clip_id), later));
  const auto again = capture(text_copy(key), later);
  EXPECT_EQ(again.clip_id, first.clip_id);
  EXPECT_TRUE(is_alive(*find(first.clip_id), later));
}

// Turning either lifetime into milliseconds overflows: the maximal value times 1000, and max/999
// times 1000. Both expiries clamp to kMaxMillis, and the concealed clip is still alive a
// millisecond later.
TEST_F(CaptureTextTest, HugeLifetimesSaturateInsteadOfWrappingIntoThePast) {
  engine().settings.secret_ttl_secs = std::numeric_limits<std::int64_t>::max();
  engine().settings.concealed_ttl_secs = std::numeric_limits<std::int64_t>::max() / 999;
  const std::int64_t now = 1'700'000'000'000;
  const auto key = capture(text_copy(testing::github_token()), now);
  EXPECT_EQ(find(key.clip_id)->expires_at, kMaxMillis);
  CapturedClip password = text_copy("p4ssw0rd");
  password.concealed = true;
  const auto kept = capture(std::move(password), now);
  EXPECT_EQ(find(kept.clip_id)->expires_at, kMaxMillis);
  EXPECT_TRUE(is_alive(*find(kept.clip_id), now + 1));
}

// With detection off, a token is stored with a positive id and no secret kind.
TEST_F(CaptureTextTest, WithDetectionOffAKeyIsStoredLikeAnyText) {
  engine().settings.detect_secrets = false;
  const auto out = capture(text_copy(testing::github_token()), 1'000);
  EXPECT_GT(out.clip_id, 0);
  EXPECT_EQ(find(out.clip_id)->secret, kNoSecret);
}

// Every secret kind, captured every way that could lead it to disk: no
// column of any table holds it, sealed or not, and neither do the files.
TEST(CaptureSecretsOnDisk, NoSecretTextEverReachesTheDatabase) {
  testing::TempDir dir;
  const std::string path = dir.file("tavo.db");
  const VaultKeys keys = testing::keys_from(3);
  auto opened = open_history(path, keys, default_settings());
  ASSERT_TRUE(opened.has_value()) << opened.error().debug();
  Engine& engine = *opened;
  engine.settings.merge_separator = "";

  std::vector<std::string> secrets;
  for (const auto& s : testing::detected_samples()) secrets.push_back(s.text);
  // The last sample must be an Iban, because the loop skips the last two samples for the ways that
  // hold a secret only inside larger text.
  ASSERT_EQ(testing::detected_samples().back().kind, SecretKind::Iban);

  std::int64_t now = 1'700'000'000'000;
  // Each add advances now by one second, so successive captures never share a time.
  auto add = [&](CapturedClip c, bool double_copy = false) {
    auto out = add_clip(engine, std::move(c), now += 1'000, double_copy);
    ASSERT_TRUE(out.has_value()) << out.error().debug();
  };
  const std::string password = "concealed-Tr0ub4dor&3";
  for (std::size_t i = 0; i < secrets.size(); ++i) {
    const std::string& secret = secrets[i];
    // The secret itself, with formats that hold it.
    CapturedClip c = text_copy(secret);
    c.html = bytes_of("<pre>" + secret + "</pre>");
    c.rtf = bytes_of("{\\rtf1 " + secret + "}");
    add(std::move(c));
    // A double copy of it after a stored text.
    add(text_copy("prefix " + std::to_string(i)));
    add(text_copy(secret), true);
    // Card numbers and IBANs are secrets only as the whole text; a token is
    // one anywhere.
    if (i >= secrets.size() - 2) continue;
    // An ordinary text whose formats hold it.
    CapturedClip wrapped = text_copy("see attachment " + std::to_string(i));
    wrapped.html = bytes_of("<p>" + secret + "</p>");
    add(std::move(wrapped));
    // A short text, then a longer selection from the same app that holds it.
    add(text_copy("value " + std::to_string(i), kTerminal));
    add(text_copy("value " + std::to_string(i) + " = " + secret, kTerminal));
  }
  // A password, marked concealed by its app, twice.
  for (int i = 0; i < 2; ++i) {
    CapturedClip c = text_copy(password);
    c.concealed = true;
    c.rtf = bytes_of("{\\rtf1 " + password + "}");
    add(std::move(c));
  }
  // The password joins the list only after its captures, so the scan also looks for it.
  secrets.push_back(password);
  // A secret formed by appending its second half to a stored first half.
  const std::string token = testing::github_token();
  add(text_copy(token.substr(0, 4)));
  add(text_copy(token.substr(4)), true);
  // The appended token must exist in memory with a negative id before the scan, or the disk checks
  // below would prove nothing about it.
  ASSERT_TRUE(std::ranges::any_of(engine.clips, [&](const Clip& c) { return c.text == token && c.id < 0; }));

  // Every column of every row of every table, raw and opened as every field.
  Connection& db = engine.database.connection;
  // Table names come from sqlite_master, so every table is scanned, not just clips.
  std::vector<std::string> tables;
  {
    auto s = db.prepare_uncached("SELECT name FROM sqlite_master WHERE type = 'table'");
    while (*s->step()) tables.emplace_back(*s->column_text(0));
  }
  ASSERT_TRUE(std::ranges::find(tables, "clips") != tables.end());
  const std::vector<FieldKind> kinds = {FieldKind::ClipText,      FieldKind::ClipFiles, FieldKind::ClipHtml,
                                        FieldKind::ClipRtf,       FieldKind::ClipSourceApp,
                                        FieldKind::ClipSourceBundle, FieldKind::CollectionName};
  std::size_t opened_values = 0;
  for (const std::string& table : tables) {
    auto s = db.prepare_uncached("SELECT * FROM \"" + table + "\"");
    ASSERT_TRUE(s.has_value());
    while (*s->step()) {
      for (int col = 0; col < s->column_count(); ++col) {
        if (s->column_is_null(col)) continue;
        std::vector<std::string> views;
        // Each non-null column is checked raw and again as every FieldKind that opens it under the
        // keys; a kind that fails to open adds no view.
        if (auto raw = s->column_bytes(col)) {
          views.emplace_back(raw->begin(), raw->end());
          for (FieldKind kind : kinds) {
            if (auto plain = open_sealed(keys, kind, *raw)) {
              views.emplace_back(plain->begin(), plain->end());
              ++opened_values;
            }
          }
        }
        for (const std::string& view : views) {
          for (const std::string& secret : secrets) {
            EXPECT_EQ(view.find(secret), std::string::npos) << table << " column " << col;
          }
          // The token is checked separately because it was never added to secrets.
          EXPECT_EQ(view.find(token), std::string::npos) << table << " column " << col;
        }
      }
    }
  }
  // A scan that opened nothing would pass trivially; this shows sealed values were actually read
  // back.
  EXPECT_GT(opened_values, 0u);  // the scan did open the stored clips

  // The database file and its write-ahead log are read as raw bytes, so plain secret text sitting
  // anywhere in either file is caught.
  for (const char* suffix : {"", "-wal"}) {
    const std::string bytes = testing::read_file(path + suffix);
    for (const std::string& secret : secrets) {
      EXPECT_EQ(bytes.find(secret), std::string::npos) << "tavo.db" << suffix;
    }
  }
}

}  // namespace
}  // namespace tavo
