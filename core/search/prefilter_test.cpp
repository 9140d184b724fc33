// The digests only ever spare work: for random histories and queries, the
// search answers exactly as it does when it reads every clip whole, and a
// capture ends exactly as it does without the text hashes.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "core/capture.h"
#include "core/search/digest.h"
#include "core/search/rank.h"
#include "core/search/search.h"
#include "core/testing/capture_fixture.h"

namespace tavo::search {
namespace {

constexpr std::int64_t kNow = 1'700'000'000'000;

// Words with the characters folding and word boundaries care about: case,
// diacritics (composed), a sharp s, a dotted capital I, non-Latin scripts,
// digits, delimiters and other punctuation.
const char* const kWords[] = {"meeting", "Meeting", "notes", "tomorrow", "café", "CAFÉ", "cafe", "Straße",
                              "İstanbul", "naïve", "東京", "Δέλτα", "x", "qq", "git", "push", "gitHub",
                              "a/b", "c:d", "e;f", "g|h", "i,j", "k-l", "m.n", "$5", "!", "^", "'", "\\",
                              "42", "v2", "ab", "ba", "aab", "zz"};
const char* const kApps[] = {"Safari", "Google Chrome", "Terminal", "Café Bar", "İnsta", "東京 App"};

// Longer texts are mostly filler, with the words above (and words sharing
// their beginnings) now and then: their digests keep how words begin and,
// past a few hundred characters, which characters each stretch holds.
const char* const kFiller[] = {"lorem", "ipsum", "dolor", "sit", "amet", "meet", "mee", "tom", "morrow", "note",
                               "stone", "tones", "pushing", "gi", "it", "qqqq", "zz", "w", "ww", "wwwx", "é"};

std::string random_text(std::mt19937& rng, std::size_t max_words) {
  std::string t;
  const std::size_t n = 1 + rng() % max_words;
  const bool filled = max_words > 12;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) t += (rng() % 7 == 0) ? "\n" : (rng() % 9 == 0 ? "  " : " ");
    t += filled && rng() % 8 != 0 ? kFiller[rng() % std::size(kFiller)] : kWords[rng() % std::size(kWords)];
  }
  return t;
}

std::vector<Clip> random_clips(std::mt19937& rng, std::size_t n) {
  std::vector<Clip> clips;
  for (std::size_t i = 0; i < n; ++i) {
    Clip c;
    c.id = static_cast<std::int64_t>(i) + 1;
    // Texts from a few characters to a couple of thousand, across the
    // lengths where the digest keeps more.
    c.text = random_text(rng, rng() % 5 == 0 ? 400 : 12);
    const unsigned kind = rng() % 20;
    if (kind == 0) c.secret = static_cast<std::uint8_t>(rng() % 11);
    if (kind == 1) c.image = ImageMeta{};
    if (kind == 2) c.files = {"/Users/me/" + random_text(rng, 2), "/tmp/x"};
    if (rng() % 4 != 0) c.source_app = kApps[rng() % std::size(kApps)];
    c.used_at = kNow - static_cast<std::int64_t>(rng() % 50);  // ties in last use happen
    c.pinned = rng() % 10 == 0;
    if (rng() % 10 == 0) c.expires_at = kNow + static_cast<std::int64_t>(rng() % 3) - 1;
    refresh_digest(c);
    // Now and then a copy of an earlier clip whose text is changed after
    // its digest was made, then made anew, as an edit does.
    if (!clips.empty() && rng() % 12 == 0) {
      Clip edited = clips[rng() % clips.size()];
      edited.id = c.id;
      edited.text = rng() % 2 ? edited.text + " " + random_text(rng, 40) : random_text(rng, 6);
      refresh_digest(edited);
      c = std::move(edited);
    }
    clips.push_back(std::move(c));
  }
  return clips;
}

std::string random_query(std::mt19937& rng) {
  static const char* const kOps[] = {"", "", "", "!", "^", "'", "\\!", "\\^"};
  static const char* const kEnds[] = {"", "", "", "$", "\\$"};
  static const char* const kFilters[] = {"", "", "", "a:saf", "app:CHROME", "s:", "p:", "i:", "f:", "u:"};
  std::string q = kFilters[rng() % std::size(kFilters)];
  const std::size_t atoms = 1 + rng() % 3;
  for (std::size_t i = 0; i < atoms; ++i) {
    std::string word = rng() % 4 == 0 ? kFiller[rng() % std::size(kFiller)] : kWords[rng() % std::size(kWords)];
    // A piece of a word or of two words run together (a fuzzy needle).
    if (rng() % 3 == 0) word += kWords[rng() % std::size(kWords)];
    if (rng() % 2 == 0 && word.size() > 2) word = word.substr(0, 1 + rng() % (word.size() - 1));
    if (rng() % 8 == 0) word += "\\ notes";
    q += " " + std::string(kOps[rng() % std::size(kOps)]) + word + kEnds[rng() % std::size(kEnds)];
  }
  return q;
}

std::string atom_text(const Atom& atom) {
  std::string out;
  for (const char32_t c : atom.needle()) out += c < 0x80 ? static_cast<char>(c) : '?';
  return "atom \"" + out + "\" kind " + std::to_string(static_cast<int>(atom.kind()));
}

std::vector<std::int64_t> ids_of(const std::vector<ClipView>& rows) {
  std::vector<std::int64_t> ids;
  for (const ClipView& v : rows) ids.push_back(v.id);
  return ids;
}

// The same clips twice, with their digests and without: a ranking of the
// first with every shortcut must give the head of a full reading of the
// second. Refers to its own lists, so it stays where it is made.
struct TwinLists {
  explicit TwinLists(std::vector<Clip> clips) : digested(std::move(clips)), plain(digested) {
    for (Clip& c : plain) c.digest = ClipDigest{};
    for (std::size_t i = 0; i < digested.size(); ++i) {
      fast.push_back(&digested[i]);
      full.push_back(&plain[i]);
    }
  }
  TwinLists(const TwinLists&) = delete;
  TwinLists& operator=(const TwinLists&) = delete;

  std::vector<Clip> digested, plain;
  std::vector<const Clip*> fast, full;
};

void expect_head_of(const std::vector<RankedClip>& fast, const std::vector<RankedClip>& full, std::size_t keep,
                    const std::string& context) {
  ASSERT_EQ(fast.size(), std::min(keep, full.size())) << context;
  for (std::size_t i = 0; i < fast.size(); ++i) {
    ASSERT_EQ(fast[i].clip->id, full[i].clip->id) << context << " row " << i;
    ASSERT_EQ(fast[i].score, full[i].score) << context << " row " << i;
  }
}

TEST(Prefilter, RowsAreThoseOfAFullReading) {
  std::mt19937 rng(20240611);
  const std::vector<Collection> collections;
  Matcher with, without;
  for (int set = 0; set < 300; ++set) {
    // Mostly small sets; some large enough that more than the 300 rows
    // match and the best are looked for first.
    const std::size_t n = set % 10 == 0 ? 700 : 1 + rng() % 60;
    std::vector<Clip> digested = random_clips(rng, n);
    std::vector<Clip> plain = digested;
    for (Clip& c : plain) c.digest = ClipDigest{};
    for (int k = 0; k < 20; ++k) {
      if (k == 10) {
        // Edits after the searches made digest details: a copy of one clip
        // (with a copy of its detail) takes another's place and changes its text;
        // a text changed without a new digest changes the clip's shape.
        const std::size_t from = rng() % n, to = rng() % n;
        Clip copy = digested[from];
        copy.text += " " + random_text(rng, 40);
        refresh_digest(copy);
        digested[to] = copy;
        digested[from].text += " meeting";
        for (const std::size_t i : {from, to}) {
          plain[i] = digested[i];
          plain[i].digest = ClipDigest{};
        }
      }
      const std::string q = random_query(rng);
      const auto expected = ids_of(search_clips(plain, collections, without, q, Scope::all(), kNow));
      ASSERT_EQ(ids_of(search_clips(digested, collections, with, q, Scope::all(), kNow)), expected)
          << "set " << set << " query \"" << q << "\"";
    }
  }
}

// Long texts and few rows wanted: the search goes through several passes
// with falling floors, carries what it learnt of a clip from one to the
// next, and bounds atoms by where their letters stand. The best few are
// still those of a full reading, with the same scores.
TEST(Prefilter, BestFewOfLongTextsAreThoseOfAFullRanking) {
  std::mt19937 rng(4711);
  Matcher with, without;
  for (int set = 0; set < 120; ++set) {
    std::vector<Clip> digested;
    const std::size_t n = 20 + rng() % 60;
    for (std::size_t i = 0; i < n; ++i) {
      Clip c;
      c.id = static_cast<std::int64_t>(i) + 1;
      c.text = random_text(rng, 60 + rng() % 400);
      c.used_at = kNow - static_cast<std::int64_t>(rng() % 20);
      refresh_digest(c);
      digested.push_back(std::move(c));
    }
    const TwinLists lists(std::move(digested));
    for (int k = 0; k < 12; ++k) {
      std::string words;
      const std::size_t atoms = 1 + rng() % 3;
      for (std::size_t a = 0; a < atoms; ++a) {
        std::string w = rng() % 3 == 0 ? kFiller[rng() % std::size(kFiller)] : kWords[rng() % std::size(kWords)];
        if (rng() % 2 == 0) w += kFiller[rng() % std::size(kFiller)];
        if (rng() % 3 == 0 && w.size() > 2) w = w.substr(rng() % 2, 2 + rng() % (w.size() - 2));
        words += (a > 0 ? " " : "") + w;
      }
      const std::size_t keep = 1 + rng() % 12;
      const auto full = rank_matches(without, words, lists.full);
      const auto fast = rank_matches(with, words, lists.fast, keep);
      const std::string context = "set " + std::to_string(set) + " words \"" + words + "\"";
      ASSERT_NO_FATAL_FAILURE(expect_head_of(fast, full, keep, context));
    }
  }
}

// Letters strewn through long texts, a few of them twice or three times
// in a word: where the texts place a word's letters only far apart, or not
// in order, or not often enough, the clip is passed over or its bound
// lowered without a reading. The rows and scores stay those of a full
// reading, with all rows wanted and with few.
TEST(Prefilter, StrewnLettersAreRankedAsByAFullReading) {
  std::mt19937 rng(9021);
  Matcher with, without;
  const char* const kQueries[] = {"qqq zzz www", "qqq", "zzz", "qzw", "wq", "qq zz", "w z q", "zwq qwz", "qwq", "zqz w"};
  for (int set = 0; set < 60; ++set) {
    std::vector<Clip> digested;
    const std::size_t n = 10 + rng() % 30;
    for (std::size_t i = 0; i < n; ++i) {
      // Filler without the query letters, with a few of them dropped in
      // at random, some at a word's start and some next to each other.
      std::string t;
      const std::size_t length = 300 + rng() % 3000;
      while (t.size() < length) {
        t += kFiller[rng() % 4];
        const unsigned r = rng() % 40;
        if (r < 3) t += std::string(" ") + "qzw"[r];
        else if (r == 3) t += "qz";
        else if (r == 4) t += std::string(1 + rng() % 3, "qzw"[rng() % 3]);
        t += rng() % 9 == 0 ? "\n" : " ";
      }
      Clip c;
      c.id = static_cast<std::int64_t>(i) + 1;
      c.text = t;
      c.used_at = kNow - static_cast<std::int64_t>(rng() % 10);
      refresh_digest(c);
      digested.push_back(std::move(c));
    }
    const TwinLists lists(std::move(digested));
    for (const char* words : kQueries) {
      const auto full = rank_matches(without, words, lists.full);
      for (const std::size_t keep : {std::numeric_limits<std::size_t>::max(), std::size_t{1} + rng() % 5}) {
        const auto fast = rank_matches(with, words, lists.fast, keep);
        const std::string context = "set " + std::to_string(set) + " words \"" + words + "\"";
      ASSERT_NO_FATAL_FAILURE(expect_head_of(fast, full, keep, context));
      }
    }
  }
}

// The bounds a digest gives are met exactly at the edge: for each atom and
// clip, the best score is within every bound.
TEST(Prefilter, BoundsHoldAtTheirEdge) {
  std::mt19937 rng(5150);
  Matcher m;
  HaystackBuilder builder;
  std::size_t tight = 0, stretched = 0;
  for (int set = 0; set < 40; ++set) {
    const std::vector<Clip> clips = random_clips(rng, 40);
    for (int k = 0; k < 40; ++k) {
      const Pattern pattern = Pattern::parse(random_query(rng));
      for (const Atom& atom : pattern.atoms) {
        if (atom.negated()) continue;
        m.set_normalize(atom.normalize());
        for (const Clip& clip : clips) {
          const auto score = m.match(builder.build(clip), atom);
          const auto most = m.max_score_in(atom, clip.digest);
          ensure_detail(clip);
          if (!score) continue;
          ASSERT_TRUE(most) << atom_text(atom) << " in \"" << clip.text << "\"";
          std::uint32_t bound = *most;
          if (const auto by_starts = m.max_score_by_word_starts(atom, clip.digest)) {
            ASSERT_GE(*by_starts, *score) << atom_text(atom) << " in \"" << clip.text << "\"";
            bound = std::min(bound, *by_starts);
            if (*by_starts == *score) ++tight;
          }
          ASSERT_GE(bound, *score) << atom_text(atom) << " in \"" << clip.text << "\"";
          // The stretches charge long gaps in full, so the span below does
          // not follow from their bound.
          if (const auto by_stretches = m.max_score_by_stretches(atom, clip.digest)) {
            ASSERT_GE(*by_stretches, *score) << atom_text(atom) << " in \"" << clip.text << "\"";
            if (*by_stretches < bound) ++stretched;
          }
        }
      }
    }
  }
  EXPECT_GT(tight, 100u);  // the word beginnings often give the score itself
  EXPECT_GT(stretched, 20u);  // and the stretches often bound strewn letters more tightly
}

// Letters in stretches two apart pay for the whole stretch between them:
// the bound is the score where they stand at the stretches' facing ends,
// and falls with every stretch further apart.
TEST(Prefilter, StretchBoundHoldsAtItsEdge) {
  Matcher m;
  HaystackBuilder builder;
  const Atom atom = Atom::make(U"abcdef", AtomKind::kFuzzy, false);
  const auto bound_and_score = [&](std::size_t second) {
    // "abc" ends the first stretch; "def" begins a later one, both after a
    // blank; the rest is filler without the needle's letters.
    std::string text(second + kBlocksFrom, 'x');  // long enough to keep its stretches
    for (std::size_t i = 8; i < text.size(); i += 9) text[i] = ' ';
    text.replace(60, 4, " abc");
    text.replace(second - 1, 4, " def");
    Clip clip;
    clip.text = text;
    refresh_digest(clip);
    ensure_detail(clip);
    const auto bound = m.max_score_by_stretches(atom, clip.digest);
    const auto score = m.match(builder.build(clip), atom);
    return std::pair<std::uint32_t, std::uint32_t>{bound.value_or(0), score.value_or(0)};
  };
  // 36 + 26 + 26 for "abc", then a gap of 64 characters (66 points), then
  // 26 each for "def": 100.
  EXPECT_EQ(bound_and_score(2 * kBlockChars), std::pair(100u, 100u));
  // One stretch further: 64 points less for the bound, as for the score.
  EXPECT_EQ(bound_and_score(3 * kBlockChars), std::pair(36u, 36u));
  // In the stretch next to the first, nothing is known of the gap.
  const auto [bound, score] = bound_and_score(2 * kBlockChars - 1);
  EXPECT_EQ(bound, 166u);
  EXPECT_EQ(score, 101u);
}

// A word whose letters stand in three stretches spans at least one whole
// stretch and two characters: its bound loses what that span costs beyond
// the gaps it already charges, and not a point more. Here "abcd" spans
// exactly 66 characters with a gap before each letter, so its score, 46,
// is that lowered bound; two clips tie at the score of the one row wanted,
// and the later used wins only if its bound is not taken too low.
TEST(Prefilter, StretchSpanBoundHoldsAtItsEdge) {
  std::string text(600, 'o');
  const auto put = [&](std::size_t at, std::string_view word) {
    text[at - 1] = ' ';
    text.replace(at, word.size(), word);
  };
  put(63, "a");  // the last character of the first stretch
  put(80, "b");
  put(100, "c");
  put(128, "d");  // the first of the third
  put(300, "xyzw");
  std::vector<Clip> clips(2);
  for (std::size_t i = 0; i < clips.size(); ++i) {
    clips[i].id = static_cast<std::int64_t>(i) + 1;
    clips[i].text = text;
    clips[i].used_at = kNow + static_cast<std::int64_t>(i);  // the second is the later used
    refresh_digest(clips[i]);
  }
  Matcher m;
  HaystackBuilder builder;
  const Atom atom = Atom::make(U"abcd", AtomKind::kFuzzy, false);
  ensure_detail(clips[0]);
  ASSERT_EQ(m.max_score_by_word_starts(atom, clips[0].digest), 105u);  // a gap of one before each letter
  ASSERT_EQ(m.match(builder.build(clips[0]), atom), 46u);              // 59 more for the other 59 skipped

  std::vector<const Clip*> list{&clips[0], &clips[1]};
  const auto best = rank_matches(m, "abcd xyzw", list, 1);
  ASSERT_EQ(best.size(), 1u);
  EXPECT_EQ(best[0].clip->id, 2);
  EXPECT_EQ(best[0].score, 160u);
}

TEST(Prefilter, DigestOfAChangedShapeIsIgnored) {
  Clip c;
  c.text = "docker compose";
  refresh_digest(c);
  EXPECT_TRUE(digest_current(c));
  c.text = "kubernetes";  // changed without a refresh
  EXPECT_FALSE(digest_current(c));
  const std::vector<Clip> clips{c};
  Matcher m;
  EXPECT_EQ(search_clips(clips, {}, m, "kubernetes", Scope::all(), kNow).size(), 1u);
}

TEST(Prefilter, AtomLongerThanEveryHaystackCostsNothing) {
  std::vector<Clip> clips(3);
  for (std::size_t i = 0; i < clips.size(); ++i) {
    clips[i].id = static_cast<std::int64_t>(i) + 1;
    clips[i].text = "short text " + std::to_string(i);
    clips[i].source_app = "Notes";
    refresh_digest(clips[i]);
  }
  Matcher m;
  // 8 MiB of one word: neither the matcher's working memory nor the
  // pattern grows with it, and nothing is found.
  const std::string huge(8u << 20, 'x');
  EXPECT_TRUE(search_clips(clips, {}, m, "short " + huge, Scope::all(), kNow).empty());
  // Negated, it excludes nothing; the other words still count.
  EXPECT_EQ(search_clips(clips, {}, m, "short !" + huge, Scope::all(), kNow).size(), 3u);
  // Many atoms of ordinary length are read once each.
  std::string many;
  for (int i = 0; i < 100000; ++i) many += "text ";
  EXPECT_TRUE(search_clips(clips, {}, m, many + huge, Scope::all(), kNow).empty());
  // An atom typed again and again is matched once and weighs as often as
  // it was typed, which leaves the rows as for one.
  const auto once = search_clips(clips, {}, m, "text 1", Scope::all(), kNow);
  ASSERT_EQ(once.size(), 1u);
  const auto again = search_clips(clips, {}, m, many + "1", Scope::all(), kNow);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].id, once[0].id);
}

TEST(Prefilter, LongPatternReadsInLinearTime) {
  // The needle's row lists and finders no longer grow with the product of
  // its length and its distinct characters.
  std::u32string needle;
  for (char32_t c = 0x4E00; c < 0x4E00 + 20000; ++c) needle.push_back(c);
  const Atom atom = Atom::make(needle, AtomKind::kFuzzy, false);
  EXPECT_EQ(atom.rows_for(0x4E00 + 19999).size(), 1u);
  EXPECT_EQ(atom.rows_for(0x4E00 + 19999)[0], 19999u);
  EXPECT_TRUE(atom.rows_for('a').empty());
}

}  // namespace
}  // namespace tavo::search

namespace tavo::testing {
namespace {

// Two engines take the same captures; in one the text hashes of the
// clips are wiped before each capture, so every identical-text check reads
// the texts. Outcomes and histories must agree.
class IdenticalTextCheck : public CaptureTest {};

using Twin = SecondCaptureEngine;

TEST_F(IdenticalTextCheck, OutcomesAreThoseOfAFullComparison) {
  std::mt19937 rng(77);
  auto other = std::make_unique<Twin>();
  other->SetUp();
  const auto secrets = detected_samples();
  const char* const kTexts[] = {"alpha", "beta", "alpha beta", "gamma", "Beta", "alpha beta gamma", "δ", "alpha "};
  for (int step = 0; step < 3000; ++step) {
    CapturedClip c;
    const unsigned kind = rng() % 20;
    if (kind == 0) {
      c = text_copy(secrets[rng() % secrets.size()].text);
    } else if (kind == 1) {
      c = text_copy(kTexts[rng() % std::size(kTexts)]);
      c.concealed = true;
    } else if (kind == 2) {
      c = files_copy({std::string("/f/") + kTexts[rng() % 3]});
    } else {
      c = text_copy(kTexts[rng() % std::size(kTexts)], rng() % 2 ? kEditor : kBrowser);
    }
    const std::int64_t now = 1'000'000 + step * 7'000;
    const bool double_copy = rng() % 10 == 0;
    for (Clip& clip : other->engine().clips) clip.digest.stamp = 0;
    const auto a = add_clip(engine(), c, now, double_copy);
    const auto b = add_clip(other->engine(), std::move(c), now, double_copy);
    ASSERT_EQ(a.has_value(), b.has_value()) << "step " << step;
    if (a) {
      ASSERT_EQ(*a, *b) << "step " << step;
    }
    ASSERT_EQ(engine().clips, other->engine().clips) << "step " << step;
    if (step % 500 == 499) {  // secrets go, so their texts come back as new clips
      std::erase_if(engine().clips, [&](const Clip& x) { return !is_alive(x, now + 400'000); });
      std::erase_if(other->engine().clips, [&](const Clip& x) { return !is_alive(x, now + 400'000); });
    }
  }
}

}  // namespace
}  // namespace tavo::testing
