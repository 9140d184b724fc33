// A clip's digest is made in a fast way (ASCII runs in bulk, character sets
// folded at the end); for random clips of every shape it equals the digest
// made one character at a time, the way its meaning is written down in
// core/search/digest.h and core/model.h.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <string_view>

#include "core/search/digest.h"
#include "core/search/rank.h"
#include "core/search/unicode_fold.h"
#include "core/text.h"

namespace tavo::search {
namespace {

bool word_class(CharClass c) { return c >= CharClass::kLower; }

// A word start, camel case, a digit after a letter, or a blank or
// punctuation character itself.
bool bonus(CharClass prev, CharClass cur) {
  if (!word_class(cur) || !word_class(prev)) return true;
  if (prev == CharClass::kLower && cur == CharClass::kUpper) return true;
  return prev != CharClass::kNumber && cur == CharClass::kNumber;
}

// The digest one character at a time.
ClipDigest reference_digest(const Clip& clip) {
  ClipDigest d;
  d.text_hash = std::hash<std::string_view>{}(clip.text);
  if (clip.source_app) d.app_hash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(*clip.source_app));
  HaystackBuilder builder;
  const Haystack h = builder.build(clip);
  std::uint64_t count = 0;
  char32_t prev[2] = {0, 0};
  int prev_forms = 0;
  CharClass prev_class = CharClass::kWhite;
  for (const std::string_view s : {h.head, h.tail}) {
    std::size_t i = 0;
    while (i < s.size()) {
      const char32_t c = text::next_char(s, i);
      if (c == 0xFFFD) {
        d.chars = d.repeated = d.starts = d.pairs[0] = d.pairs[1] = ~std::uint64_t{0};
        d.haystack_chars = static_cast<std::uint32_t>(h.head.size() + h.tail.size());
        return d;
      }
      const char32_t forms[2] = {fold_lower(c), strip_diacritic(fold_lower(c))};
      const int n_forms = forms[1] != forms[0] ? 2 : 1;
      std::uint64_t bits = 0;
      for (int k = 0; k < n_forms; ++k) bits |= std::uint64_t{1} << char_bit(forms[k]);
      d.repeated |= d.chars & bits;
      d.chars |= bits;
      const CharClass cls = unicode_class(c);
      if (bonus(prev_class, cls)) d.starts |= bits;
      for (int a = 0; a < prev_forms; ++a) {
        for (int b = 0; b < n_forms; ++b) {
          const int bit = pair_bit(prev[a], forms[b]);
          d.pairs[bit / 64] |= std::uint64_t{1} << (bit % 64);
        }
      }
      prev[0] = forms[0];
      prev[1] = forms[1];
      prev_forms = n_forms;
      prev_class = cls;
      ++count;
    }
  }
  d.haystack_chars = static_cast<std::uint32_t>(count);
  return d;
}

// Pieces texts are made of: ASCII of every class (letters of both cases,
// digits, blanks and line breaks, delimiters, other punctuation, control
// characters), characters that fold (diacritics, a sharp s, a dotted
// capital I, Greek, a Kelvin sign), scripts without case, emoji, combining
// marks, non-ASCII white space, the replacement character itself, and
// ill-formed UTF-8.
const char* const kPieces[] = {
    "a",  "Z",  "q",  "7",  "0",  " ",  "\t", "\n", "\r", "/",  ":",  ";",  "|",  ",",  "-",  ".",  "_",
    "$",  "!",  "^",  "'",  "\\", "\"", "~",  "\x01", "\x7f", "é",  "É",  "ü",  "ß",  "İ",  "ı",  "Δ",
    "έ",  "K",  "東", "京", "🙂", "e\xCC\x81",     " ",  " ",  "\xEF\xBF\xBD", "\x80", "\xC3", "\xE6\x9D",
    "\xF0\x9F\x99", "\xC0\xAF", "\xFF", "\xED\xA0\x80"};

const char* const kWords[] = {"meeting", "Notes", "gitHub", "v2", "abc123", "x86_64", "HTTPServer", "snake_case",
                              "kebab-case", "path/to/file", "a.b.c", "café", "CAFÉ", "Straße", "İstanbul", "東京"};

// A run of ASCII of the given length, from a small alphabet or from all of
// ASCII, so that bytes repeat often or rarely.
std::string ascii_run(std::mt19937& rng, std::size_t n) {
  std::string s;
  const bool narrow = rng() % 2 == 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (narrow) {
      static constexpr std::string_view kNarrow = "abcAB 1.-_/\n";
      s += kNarrow[rng() % kNarrow.size()];
    } else if (rng() % 5 == 0) {
      s += kWords[rng() % 11];
    } else {
      s += static_cast<char>(rng() % 128);
    }
  }
  return s;
}

std::string random_text(std::mt19937& rng) {
  std::string t;
  const std::size_t parts = rng() % 12;
  const bool well_formed = rng() % 4 != 0;
  for (std::size_t i = 0; i < parts; ++i) {
    switch (rng() % 4) {
      case 0: {
        // Short runs and runs long enough for any bulk path.
        const std::size_t n = rng() % 3 == 0 ? rng() % 600 : rng() % 24;
        t += ascii_run(rng, n);
        break;
      }
      case 1:
        t += kWords[rng() % std::size(kWords)];
        break;
      default: {
        const char* piece;
        do {
          piece = kPieces[rng() % std::size(kPieces)];
        } while (well_formed && !text::is_valid_utf8(piece));
        t += piece;
      }
    }
  }
  return t;
}

Clip random_clip(std::mt19937& rng) {
  Clip clip;
  switch (rng() % 10) {
    case 0:
      clip.files = {"/Users/someone/Report " + random_text(rng), "/tmp/" + ascii_run(rng, rng() % 40)};
      break;
    case 1:
      clip.image = ImageMeta{.width = 1, .height = 1, .bytes = 1};
      break;
    case 2:
      clip.secret = static_cast<std::uint8_t>(rng() % 11);
      clip.text = random_text(rng);
      break;
    case 3:
      // Past the characters that take part in matching.
      clip.text = ascii_run(rng, 10'000 + rng() % 300) + random_text(rng);
      break;
    default:
      clip.text = random_text(rng);
  }
  switch (rng() % 4) {
    case 0:
      break;
    case 1:
      clip.source_app = SharedName("Safari");
      break;
    default:
      clip.source_app = SharedName(random_text(rng));
  }
  return clip;
}

void expect_same(const ClipDigest& got, const ClipDigest& want, const Clip& clip) {
  SCOPED_TRACE(testing::Message() << "text \"" << clip.text << "\", source \"" << clip.source_app.value_or("")
                                  << "\", " << clip.files.size() << " paths");
  EXPECT_EQ(got.chars, want.chars);
  EXPECT_EQ(got.repeated, want.repeated);
  EXPECT_EQ(got.starts, want.starts);
  EXPECT_EQ(got.pairs[0], want.pairs[0]);
  EXPECT_EQ(got.pairs[1], want.pairs[1]);
  EXPECT_EQ(got.text_hash, want.text_hash);
  EXPECT_EQ(got.app_hash, want.app_hash);
  EXPECT_EQ(got.haystack_chars, want.haystack_chars);
}

TEST(ClipDigest, EqualsTheDigestMadeOneCharacterAtATime) {
  std::mt19937 rng(20261217);
  for (int round = 0; round < 6000; ++round) {
    Clip clip = random_clip(rng);
    const ClipDigest made = make_digest(clip);
    expect_same(made, reference_digest(clip), clip);
    clip.digest = made;
    EXPECT_TRUE(digest_current(clip));
    if (testing::Test::HasFailure()) break;
  }
}

TEST(ClipDigest, EdgesOfAsciiRuns) {
  // Runs that begin the text, follow a non-ASCII character with one or two
  // folded forms, end it, meet the source name, and stand alone.
  const std::string run(200, 'a');
  const std::string mixed = "Ab1 cD2-eF3_gH4/" + std::string(100, 'x') + "Yz";
  for (const std::string& text :
       {std::string(), std::string("A"), run, "É" + run, "東" + mixed, mixed + "é", mixed + "東" + mixed,
        std::string(1, '\x80') + run, run + "\xC3", "\xEF\xBF\xBD" + run}) {
    for (const bool named : {false, true}) {
      Clip clip;
      clip.text = text;
      if (named) clip.source_app = SharedName("Xcode" + mixed);
      expect_same(make_digest(clip), reference_digest(clip), clip);
    }
  }
}

}  // namespace
}  // namespace tavo::search
