// add_clip: admission, the formats filter, pictures and file lists, the
// completion (last clip, usage) and database-first failures.
#include "core/capture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <limits>

#include "core/testing/capture_fixture.h"

namespace tavo {
namespace {

using testing::bytes_of;
using testing::CaptureTest;
using testing::files_copy;
using testing::picture_copy;
using testing::text_copy;
using testing::kEditor;

// Repeats unit n times; with "é", two bytes in UTF-8, n characters take 2n bytes, which separates
// a character limit from a byte limit.
std::string rep(std::string_view unit, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// n distinct paths "/stem/0" to "/stem/n-1", used to land exactly on and one past the path-count
// limit.
std::vector<std::string> paths(std::size_t n, std::string_view stem) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back("/" + std::string(stem) + "/" + std::to_string(i));
  return out;
}

// ---------------------------------------------------------------------------
// Admission

struct AdmissionCase {
  const char* name;
  // Applied to freshly reset default settings, so each case changes only what it names.
  std::function<void(Settings&)> settings;
  // A factory rather than a value, so each case builds its copy only when it runs.
  std::function<CapturedClip()> copy;
  std::optional<SkipReason> refused;  // nothing: admitted
};

class AdmissionTest : public CaptureTest {};

TEST_F(AdmissionTest, EveryRuleRefusesInItsOrderAndTouchesNothing) {
  // The case list is ordered so that cases carrying two marks show which refusal wins: each rule
  // must refuse in its order and leave the snapshot unchanged.
  const auto none = [](Settings&) {};
  const auto max10 = [](Settings& s) { s.max_chars = 10; };
  const auto ignore_secret_app = [](Settings& s) { s.ignored_apps.push_back("com.example.secret"); };
  const auto text = [](std::string t, std::optional<std::string> bundle = kEditor) {
    return [t, bundle] { return text_copy(t, bundle); };
  };
  // Builds the base copy, then applies one mark; nesting marked(marked(...)) sets two flags on one
  // copy.
  const auto marked = [](std::function<CapturedClip()> base, std::function<void(CapturedClip&)> mark) {
    return [base, mark] {
      CapturedClip c = base();
      mark(c);
      return c;
    };
  };
  const auto concealed = [](CapturedClip& c) { c.concealed = true; };
  const auto transient = [](CapturedClip& c) { c.transient = true; };
  const auto auto_gen = [](CapturedClip& c) { c.auto_generated = true; };
  const auto remote = [](CapturedClip& c) { c.remote = true; };
  const auto picture = [](std::uint8_t seed) { return [seed] { return picture_copy(seed); }; };

  // Admitted cases all use texts or paths not seen before, since a repeated text would come back
  // Refreshed rather than the New the loop expects.
  const std::vector<AdmissionCase> cases = {
      {"blanks and line breaks", none, text(" \n\t\u00a0\u3000 "), SkipReason::Empty},
      {"blanks with a file are a file copy", none,
       marked(text(" \n"), [](CapturedClip& c) { c.files = {"/a/file"}; }), std::nullopt},
      {"10 characters in 20 bytes", max10, text(rep("é", 10)), std::nullopt},
      {"11 characters", max10, text(rep("é", 11)), SkipReason::TooLong},
      {"picture with 11 characters of text", max10,
       marked(picture(1), [](CapturedClip& c) { c.text = "abcdefghijk"; }), SkipReason::TooLong},
      {"1000 paths", none, [] { return files_copy(paths(1000, "k")); }, std::nullopt},
      {"1001 paths", none, [] { return files_copy(paths(1001, "k")); }, SkipReason::TooLong},
      {"path of 4096 characters", none, [] { return files_copy({"/" + rep("é", 4095)}); },
       std::nullopt},
      {"path of 4097 characters", none, [] { return files_copy({"/" + rep("é", 4096)}); },
       SkipReason::TooLong},
      {"blank beats too long", max10, text(rep(" ", 11)), SkipReason::Empty},
      {"ignored app", ignore_secret_app, text("from the vault", "com.example.secret"), SkipReason::IgnoredApp},
      {"ignored app in other letter case", ignore_secret_app, text("from the Vault", "com.example.Secret"),
       std::nullopt},
      {"too long beats ignored app", [](Settings& s) { s.max_chars = 10; s.ignored_apps = {"com.x"}; },
       text("eleven chars", "com.x"), SkipReason::TooLong},
      {"images off beats every other rule", [](Settings& s) { s.record_images = false; s.max_chars = 1; },
       marked(picture(2), [](CapturedClip& c) { c.text = "long text"; c.concealed = true; }), SkipReason::ImagesOff},
      {"ignored app beats concealed", ignore_secret_app,
       marked(text("hunter2", "com.example.secret"), concealed), SkipReason::IgnoredApp},
      {"concealed text kept briefly", none, marked(text("pass word 1"), concealed), std::nullopt},
      {"concealed text not kept", [](Settings& s) { s.keep_concealed_briefly = false; },
       marked(text("pass word 2"), concealed), SkipReason::Concealed},
      {"concealed picture", none, marked(picture(3), concealed), SkipReason::Concealed},
      {"concealed file copy", none, [] {
         CapturedClip c = files_copy({"/c/file"});
         c.concealed = true;
         return c;
       }, SkipReason::Concealed},
      {"concealed and transient text kept briefly", none,
       marked(marked(text("pass word 3"), concealed), transient), std::nullopt},
      {"concealed and transient text not kept", [](Settings& s) { s.keep_concealed_briefly = false; },
       marked(marked(text("pass word 4"), concealed), transient), SkipReason::Concealed},
      {"transient", none, marked(text("one-time code"), transient), SkipReason::Transient},
      {"transient let through", [](Settings& s) { s.ignore_transient = false; },
       marked(text("one-time code 2"), transient), std::nullopt},
      {"transient beats auto-generated", none, marked(marked(text("t a"), transient), auto_gen),
       SkipReason::Transient},
      {"auto-generated", none, marked(text("generated"), auto_gen), SkipReason::AutoGenerated},
      {"auto-generated let through", [](Settings& s) { s.ignore_auto_generated = false; },
       marked(text("generated 2"), auto_gen), std::nullopt},
      {"auto-generated beats remote", [](Settings& s) { s.record_remote = false; },
       marked(marked(text("g r"), auto_gen), remote), SkipReason::AutoGenerated},
      {"remote while not recorded", [](Settings& s) { s.record_remote = false; },
       marked(text("from the phone"), remote), SkipReason::Remote},
      {"remote recorded", none, marked(text("from the phone 2"), remote), std::nullopt},
  };

  // Each case's copy comes a minute after the previous one, so no two captures share a time.
  std::int64_t now = 1'000'000;
  for (const AdmissionCase& c : cases) {
    // Reset before each case so a mutator from an earlier case cannot leak into the next.
    engine().settings = default_settings();
    c.settings(engine().settings);
    const auto before = snapshot();
    now += 60'000;
    // double_copy is false, so no case can take the append path.
    auto outcome = add_clip(engine(), c.copy(), now, false);
    // A refusal is a successful outcome; only a failure such as a database error comes back as an
    // error.
    ASSERT_TRUE(outcome.has_value()) << c.name << ": " << outcome.error().debug();
    if (c.refused) {
      // A refused copy reports clip id 0 alongside its reason.
      EXPECT_EQ(*outcome, (CaptureOutcome{CaptureKind::NotStored, *c.refused, 0})) << c.name;
      expect_unchanged(before, c.name);
    } else {
      EXPECT_EQ(outcome->kind, CaptureKind::New) << c.name;
      EXPECT_NE(outcome->clip_id, 0) << c.name;
      EXPECT_EQ(engine().last_clip, outcome->clip_id) << c.name;
      // Every admitted copy, including a memory-only one, adds one to the copied count.
      EXPECT_EQ(copied_total(), before.copied + 1) << c.name;
    }
  }
}

// Concealed outranks transient while concealed text is kept briefly, so this copy becomes a
// memory-only password rather than a refusal.
TEST_F(AdmissionTest, ConcealedTextBecomesAMemoryOnlyPasswordEvenWhenTransient) {
  CapturedClip c = text_copy("correct horse battery");
  c.concealed = true;
  c.transient = true;
  c.html = bytes_of("<b>correct horse battery</b>");
  const auto outcome = capture(std::move(c), 50'000);
  ASSERT_EQ(outcome.kind, CaptureKind::New);
  // Memory-only clips take temporary ids counting down from engine.next_temp_id; the first one in
  // a fresh engine is -1.
  EXPECT_EQ(outcome.clip_id, -1);
  const Clip* clip = find(-1);
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->secret, static_cast<std::uint8_t>(SecretKind::Concealed));
  // Expiry is capture time plus the concealed lifetime in milliseconds: a 30-second lifetime would
  // give 50,000 + 30,000 = 80,000.
  EXPECT_EQ(clip->expires_at, 50'000 + engine().settings.concealed_ttl_secs * 1000);
  // The html on the copy is dropped, and no row is written for the secret.
  EXPECT_FALSE(clip->formatted);
  EXPECT_EQ(row_count(), 0);
}

// ---------------------------------------------------------------------------
// Formats filter

class FormatsTest : public CaptureTest {};

TEST_F(FormatsTest, BothFormatsGoWhenEmptyOrLargerThanOneMebibyteTogether) {
  struct Case {
    const char* name;
    std::optional<std::size_t> html;
    std::optional<std::size_t> rtf;
    bool kept;
  };
  // The limit is on html and rtf combined: 600,000 plus kMaxFormatBytes minus 600,000 is exactly 1
  // MiB and kept, and one byte more drops both.
  const std::vector<Case> cases = {
      {"html of exactly 1 MiB", kMaxFormatBytes, std::nullopt, true},
      {"html one byte more", kMaxFormatBytes + 1, std::nullopt, false},
      {"html and rtf of 1 MiB together", 600'000, kMaxFormatBytes - 600'000, true},
      {"html and rtf one byte more", 600'000, kMaxFormatBytes - 600'000 + 1, false},
      {"empty html alone", 0, std::nullopt, false},
      {"empty html with rtf", 0, 10, true},
      {"none", std::nullopt, std::nullopt, false},
  };
  std::int64_t now = 1'000'000;
  for (const Case& c : cases) {
    // The case name makes each text unique, so every case stores a new clip.
    CapturedClip copy = text_copy(std::string("formatted ") + c.name);
    if (c.html) copy.html = Bytes(*c.html, 'h');
    if (c.rtf) copy.rtf = Bytes(*c.rtf, 'r');
    const auto outcome = capture(std::move(copy), now += 60'000);
    ASSERT_EQ(outcome.kind, CaptureKind::New) << c.name;
    EXPECT_EQ(find(outcome.clip_id)->formatted, c.kept) << c.name;
    // sealed_column opens the stored column, giving nothing when the column is NULL.
    const auto html = sealed_column(outcome.clip_id, "html", FieldKind::ClipHtml);
    const auto rtf = sealed_column(outcome.clip_id, "rtf", FieldKind::ClipRtf);
    // A kept format is stored at exactly its size, so an empty html kept beside rtf comes back as
    // zero bytes.
    if (c.kept) {
      EXPECT_EQ(html.has_value(), c.html.has_value()) << c.name;
      if (html) {
        EXPECT_EQ(html->size(), *c.html) << c.name;
      }
      EXPECT_EQ(rtf.has_value(), c.rtf.has_value()) << c.name;
      if (rtf) {
        EXPECT_EQ(rtf->size(), *c.rtf) << c.name;
      }
    } else {
      EXPECT_FALSE(html.has_value()) << c.name;
      EXPECT_FALSE(rtf.has_value()) << c.name;
    }
  }
}

TEST_F(FormatsTest, ASecretInEitherFormatDropsBothWhileThePlainTextIsStored) {
  const std::string key = testing::github_token();
  struct Case {
    const char* name;
    std::string html;
    std::string rtf;
    bool detect;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"key in html", "<code>" + key + "</code>", "{\\rtf1 token}", true, false},
      {"key in rtf", "<p>token</p>", "{\\rtf1 " + key + "}", true, false},
      {"key after invalid UTF-8", "<p>\xff\xfe " + key + "</p>", "{\\rtf1 x}", true, false},
      {"no key", "<p>token</p>", "{\\rtf1 token}", true, true},
      {"key while detection is off", "<code>" + key + "</code>", "{\\rtf1 x}", false, true},
  };
  std::int64_t now = 1'000'000;
  for (const Case& c : cases) {
    engine().settings.detect_secrets = c.detect;
    CapturedClip copy = text_copy(std::string("the token, ") + c.name);
    copy.html = bytes_of(c.html);
    copy.rtf = bytes_of(c.rtf);
    const auto outcome = capture(std::move(copy), now += 60'000);
    ASSERT_EQ(outcome.kind, CaptureKind::New) << c.name;
    // The plain text holds no key, so it gets a positive database id, not the negative id of a
    // memory-only secret.
    ASSERT_GT(outcome.clip_id, 0) << c.name;
    EXPECT_EQ(find(outcome.clip_id)->formatted, c.kept) << c.name;
    EXPECT_EQ(sealed_column(outcome.clip_id, "html", FieldKind::ClipHtml),
              c.kept ? std::optional<std::string>(c.html) : std::nullopt)
        << c.name;
    EXPECT_EQ(sealed_column(outcome.clip_id, "rtf", FieldKind::ClipRtf),
              c.kept ? std::optional<std::string>(c.rtf) : std::nullopt)
        << c.name;
  }
}

// ---------------------------------------------------------------------------
// Pictures and file copies

class PictureAndFilesTest : public CaptureTest {};

TEST_F(PictureAndFilesTest, APictureIsStoredWithoutTextOrFormatsThenRefreshedInPlace) {
  // A picture's caption text and html are both discarded, leaving a clip with empty text and no
  // formats.
  CapturedClip first = picture_copy(9);
  first.text = "caption";
  first.html = bytes_of("<img>");
  const auto stored = capture(std::move(first), 10'000);
  ASSERT_EQ(stored.kind, CaptureKind::New);
  const Clip* clip = find(stored.clip_id);
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->text, "");
  EXPECT_FALSE(clip->formatted);
  // The text column holds a sealed empty string, not NULL.
  EXPECT_EQ(sealed_column(stored.clip_id, "text", FieldKind::ClipText), "");
  EXPECT_FALSE(sealed_column(stored.clip_id, "html", FieldKind::ClipHtml).has_value());
  // Width, height and byte count are those of the fixture picture.
  EXPECT_EQ(int_column(stored.clip_id, "image_width"), 640);
  EXPECT_EQ(int_column(stored.clip_id, "image_height"), 480);
  EXPECT_EQ(int_column(stored.clip_id, "image_bytes"), 12345);
  EXPECT_FALSE(sealed_column(stored.clip_id, "files", FieldKind::ClipFiles).has_value());

  // Another copy in between makes the picture no longer the last clip, so the refresh must move
  // last_clip back to it.
  capture(text_copy("something else"), 11'000);
  CapturedClip again = picture_copy(9);
  again.source_app = "Photos";
  again.source_bundle = "com.apple.photos";
  const auto refreshed = capture(std::move(again), 12'000);
  // A stored outcome still carries a reason field, here expected as Empty.
  EXPECT_EQ(refreshed, (CaptureOutcome{CaptureKind::Refreshed, SkipReason::Empty, stored.clip_id}));
  // Refreshed in place: the clip keeps its position in the list instead of moving to the end.
  EXPECT_EQ(index_of(stored.clip_id), 0u);
  clip = find(stored.clip_id);
  EXPECT_EQ(clip->used_at, 12'000);
  EXPECT_EQ(clip->source_bundle, "com.apple.photos");
  EXPECT_EQ(int_column(stored.clip_id, "used_at"), 12'000);
  EXPECT_EQ(sealed_column(stored.clip_id, "source_bundle", FieldKind::ClipSourceBundle), "com.apple.photos");
  EXPECT_EQ(engine().last_clip, stored.clip_id);
}

TEST_F(PictureAndFilesTest, AFileListIsMatchedByItsPathsInOrder) {
  const std::vector<std::string> list = {"/Users/me/a.txt", "/Users/me/ü b.pdf"};
  const auto stored = capture(files_copy(list), 10'000);
  ASSERT_EQ(stored.kind, CaptureKind::New);
  EXPECT_EQ(sealed_column(stored.clip_id, "files", FieldKind::ClipFiles), nlohmann::json(list).dump());
  EXPECT_EQ(find(stored.clip_id)->files, list);

  // Both repeats of the same list, even at the same time, resolve to the first clip as Refreshed.
  EXPECT_EQ(capture(files_copy(list), 11'000).clip_id, stored.clip_id);
  EXPECT_EQ(capture(files_copy(list), 11'000).kind, CaptureKind::Refreshed);
  // Reversed order is a different list, so it becomes a clip of its own.
  const auto reversed = capture(files_copy({list[1], list[0]}), 12'000);
  EXPECT_EQ(reversed.kind, CaptureKind::New);
  EXPECT_NE(reversed.clip_id, stored.clip_id);
  // A picture with the same paths is another clip.
  EXPECT_EQ(capture(picture_copy(4, list), 13'000).kind, CaptureKind::New);
}

// A refresh with an app but no bundle updates the app everywhere and clears the bundle only in
// memory; the row keeps its old bundle.
TEST_F(PictureAndFilesTest, RefreshWithoutABundleClearsItInMemoryAndKeepsTheStoredOne) {
  const auto stored = capture(picture_copy(5), 10'000);
  CapturedClip again = picture_copy(5);
  again.source_app = "Unknown";
  again.source_bundle.reset();
  capture(std::move(again), 11'000);
  const Clip* clip = find(stored.clip_id);
  EXPECT_EQ(clip->source_app, "Unknown");
  EXPECT_FALSE(clip->source_bundle.has_value());
  EXPECT_EQ(sealed_column(stored.clip_id, "source_app", FieldKind::ClipSourceApp), "Unknown");
  EXPECT_EQ(sealed_column(stored.clip_id, "source_bundle", FieldKind::ClipSourceBundle), "com.apple.preview");

  // A capture without any source leaves both as they were.
  CapturedClip anonymous = picture_copy(5);
  // With neither source given, the refresh leaves the remembered app as it was.
  anonymous.source_app.reset();
  anonymous.source_bundle.reset();
  capture(std::move(anonymous), 12'000);
  EXPECT_EQ(find(stored.clip_id)->source_app, "Unknown");
}

// The row's hash is the picture's own hash, so the same picture with other paths is a different
// clip yet collides on insert; add_clip must report a database error and change nothing.
TEST_F(PictureAndFilesTest, SamePictureWithOtherPathsFailsOnTheUniqueHashAndChangesNothing) {
  capture(picture_copy(6, {"/one.png"}), 10'000);
  const auto before = snapshot();
  auto outcome = add_clip(engine(), picture_copy(6, {"/two.png"}), 11'000, false);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().kind(), HistoryError::Kind::Db);
  expect_unchanged(before, "duplicate picture");
}

// ---------------------------------------------------------------------------
// Completion

class CompletionTest : public CaptureTest {};

// Usage is keyed by hour, the capture time in milliseconds divided by 3,600,000: h is hour 480,000
// and h + kHour + 1 falls in hour 480,001.
TEST_F(CompletionTest, EveryStoredCopyIsCountedInTheUsageOfItsHour) {
  constexpr std::int64_t kHour = 3'600'000;
  const std::int64_t h = 480'000 * kHour;
  capture(text_copy("alpha"), h);                             // new
  capture(text_copy("alpha"), h + 1);                         // refreshed
  capture(text_copy("beta"), h + 2, true);                    // appended
  capture(text_copy("alphabeta gamma"), h + 3);               // replaced
  // A detected key is kept only in memory but still counts as a stored copy.
  capture(text_copy(testing::github_token()), h + 4);         // memory-only secret
  // A blank copy is refused and not counted, which leaves five in the first hour.
  capture(text_copy("   "), h + 5);                           // not stored
  capture(text_copy("next hour"), (h + kHour) + 1);           // new, next hour

  auto stmt = db().prepare_uncached("SELECT hour, copied, used FROM usage ORDER BY hour");
  std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> rows;
  while (*stmt->step()) rows.emplace_back(*stmt->column_int(0), *stmt->column_int(1), *stmt->column_int(2));
  ASSERT_EQ(rows.size(), 2u);
  // Five counted copies in hour 480,000 and none used, since nothing was pasted.
  EXPECT_EQ(rows[0], std::make_tuple(std::int64_t{480'000}, std::int64_t{5}, std::int64_t{0}));
  EXPECT_EQ(rows[1], std::make_tuple(std::int64_t{480'001}, std::int64_t{1}, std::int64_t{0}));
}

TEST_F(CompletionTest, LastClipFollowsEveryOutcome) {
  const auto a = capture(text_copy("first"), 1'000);
  EXPECT_EQ(engine().last_clip, a.clip_id);
  const auto secret = capture(text_copy(testing::github_token()), 2'000);
  // The memory-only secret has a negative id and still becomes the last clip.
  EXPECT_LT(secret.clip_id, 0);
  EXPECT_EQ(engine().last_clip, secret.clip_id);
  // A refused empty copy leaves last_clip where it was.
  capture(text_copy(""), 3'000);
  EXPECT_EQ(engine().last_clip, secret.clip_id);
  // Refreshing "first" points last_clip back at its original clip.
  const auto again = capture(text_copy("first"), 4'000);
  EXPECT_EQ(again.kind, CaptureKind::Refreshed);
  EXPECT_EQ(engine().last_clip, a.clip_id);
}

// ---------------------------------------------------------------------------
// Database first

class DatabaseFirstTest : public CaptureTest {};

TEST_F(DatabaseFirstTest, AFailedStatementLeavesMemoryLastClipAndCountersUnchanged) {
  struct Case {
    const char* name;
    const char* failing;  // INSERT or UPDATE on clips
    std::function<void()> seed;
    std::function<CapturedClip()> copy;
    bool double_copy;
  };
  // The seed comes from the terminal so the "replace" case, copied from the same source, meets the
  // same-bundle condition for replacement.
  const auto seed_text = [this] { capture(text_copy("docker", testing::kTerminal), 10'000); };
  const auto seed_picture = [this] { capture(picture_copy(8), 10'000); };
  const std::vector<Case> cases = {
      {"new text", "INSERT", seed_text, [] { return text_copy("brand new"); }, false},
      {"new picture", "INSERT", seed_text, [] { return picture_copy(1); }, false},
      {"new file copy", "INSERT", seed_text, [] { return files_copy({"/f"}); }, false},
      {"text refresh", "UPDATE", seed_text, [] { return text_copy("docker"); }, false},
      {"picture refresh", "UPDATE", seed_picture, [] { return picture_copy(8); }, false},
      {"append", "UPDATE", seed_text, [] { return text_copy(" ps"); }, true},
      {"replace", "UPDATE", seed_text,
       [] { return text_copy("docker ps -a", testing::kTerminal); }, false},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty engine, so seeds do not pile up.
    reset_engine();
    c.seed();
    // The failure is armed after seeding, so the seed's own statements succeed.
    fail_on(c.failing);
    const auto before = snapshot();
    // All cases share one time; the append case asks for a double copy.
    auto outcome = add_clip(engine(), c.copy(), 12'000, c.double_copy);
    ASSERT_FALSE(outcome.has_value()) << c.name;
    EXPECT_EQ(outcome.error().kind(), HistoryError::Kind::Db) << c.name;
    expect_unchanged(before, c.name);
  }
}

// store_text writes the formats before it marks the clip used, so a failing use mark leaves the
// format change behind while use time, last clip and counters stay as they were.
TEST_F(DatabaseFirstTest, FormatsWrittenBeforeAFailedUseMarkStayInRowAndMemory) {
  CapturedClip first = text_copy("styled");
  first.html = bytes_of("<i>styled</i>");
  const auto stored = capture(std::move(first), 10'000);
  // The trigger fires only on updates of used_at, so the formats update, which sets only html and
  // rtf, goes through.
  ASSERT_TRUE(db().execute_batch("CREATE TRIGGER fail_touch BEFORE UPDATE OF used_at ON clips "
                                 "BEGIN SELECT RAISE(ABORT, 'injected failure'); END")
                  .has_value());
  const auto last = engine().last_clip;
  const auto copied = copied_total();

  // This copy has no html, so the formats step clears the stored html and sets formatted to false
  // before the use mark fails.
  auto outcome = add_clip(engine(), text_copy("styled"), 20'000, false);
  ASSERT_FALSE(outcome.has_value());
  const Clip* clip = find(stored.clip_id);
  EXPECT_FALSE(clip->formatted);
  EXPECT_FALSE(sealed_column(stored.clip_id, "html", FieldKind::ClipHtml).has_value());
  EXPECT_EQ(clip->used_at, 10'000);
  EXPECT_EQ(int_column(stored.clip_id, "used_at"), 10'000);
  EXPECT_EQ(engine().last_clip, last);
  EXPECT_EQ(copied_total(), copied);
}

}  // namespace
}  // namespace tavo
