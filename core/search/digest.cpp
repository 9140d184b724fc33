#include "core/search/digest.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/search/rank.h"
#include "core/search/unicode_fold.h"
#include "core/text.h"

namespace tavo::search {
namespace {

constexpr std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 31;
  x *= 0x7fb5d329728ea185ULL;
  x ^= x >> 27;
  x *= 0x81dadef4bc2dd44dULL;
  x ^= x >> 33;
  return x;
}

// Cheap on purpose: it is compared on every clip the search and the
// identical-text check look at.
std::uint64_t stamp_of(const Clip& clip) {
  const std::uint64_t s = (clip.text.size() + 1) * 0x9E3779B97F4A7C15ULL +
                          clip.files.size() * 0xC2B2AE3D27D4EB4FULL +
                          (clip.source_app ? clip.source_app->size() + 1 : 0) * 0x165667B19E3779F9ULL +
                          (static_cast<std::uint64_t>(clip.secret) << 1) + (clip.image ? 1u : 0u);
  return s | 1;  // never 0, which means "none"
}

bool is_word(CharClass c) { return c >= CharClass::kLower; }

// Whether a character of class `cur` after one of class `prev` earns any
// bonus of the matcher (a word start, camel case, a digit after a letter, a
// punctuation character or a blank itself).
bool earns_bonus(CharClass prev, CharClass cur) {
  if (!is_word(cur)) return true;
  if (!is_word(prev)) return true;
  if (prev == CharClass::kLower && cur == CharClass::kUpper) return true;
  return prev != CharClass::kNumber && cur == CharClass::kNumber;
}

// An ASCII character folded to lower case.
constexpr char32_t fold_ascii(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// Bits of the character sets that ASCII letters and digits never take.
constexpr std::uint64_t kHashedBits = ~((std::uint64_t{1} << 36) - 1);

struct Tables {
  CharClass ascii_class[128];
  std::uint64_t ascii_bit[128];  // of the folded character
  std::uint8_t ascii_pair[128][128];  // pair bits of folded ASCII characters
  std::uint64_t start_mask[kCharClassCount][kCharClassCount];  // all ones where a bonus is earned
  // Of two neighbouring ASCII characters as they stand, indexed by the
  // first plus 256 times the second (the two bytes as one number): the
  // pair's bit, and 0x80 when the second earns no bonus after the first.
  std::uint8_t ascii_step[0x7F80];
  // Whether the word characters of ASCII are its letters and digits, in
  // the classes lower, upper and number, and no other ASCII character maps
  // to the bits of letters and digits; the bulk tally relies on it.
  bool plain_ascii_classes = true;
  Tables() {
    for (int p = 0; p < kCharClassCount; ++p) {
      for (int c = 0; c < kCharClassCount; ++c) {
        start_mask[p][c] = earns_bonus(static_cast<CharClass>(p), static_cast<CharClass>(c)) ? ~std::uint64_t{0} : 0;
      }
    }
    for (char32_t c = 0; c < 128; ++c) {
      ascii_class[c] = unicode_class(c);
      const char32_t folded = fold_ascii(c);
      ascii_bit[c] = std::uint64_t{1} << char_bit(folded);
      // Indexed by the previous character folded and this one as it stands.
      for (char32_t d = 0; d < 128; ++d) ascii_pair[c][d] = static_cast<std::uint8_t>(pair_bit(c, fold_ascii(d)));
    }
    for (char32_t c = 0; c < 128; ++c) {
      const char32_t folded = fold_ascii(c);
      for (char32_t d = 0; d < 128; ++d) {
        const bool bonus = earns_bonus(ascii_class[c], ascii_class[d]);
        ascii_step[c | d << 8] = static_cast<std::uint8_t>(ascii_pair[folded][d] | (bonus ? 0 : 0x80));
      }
      const bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z', number = c >= '0' && c <= '9';
      const CharClass expected = lower ? CharClass::kLower : upper ? CharClass::kUpper : number ? CharClass::kNumber : CharClass::kWhite;
      const bool hashed = (ascii_bit[c] & kHashedBits) != 0;
      if (lower || upper || number ? ascii_class[c] != expected || hashed : is_word(ascii_class[c]) || !hashed) {
        plain_ascii_classes = false;
      }
    }
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

// Where the ASCII run that begins at `from` ends (the first byte of 0x80
// or above, or the end).
std::size_t ascii_run_end(const unsigned char* p, std::size_t from, std::size_t size) {
  std::size_t j = from;
#if defined(__SSE2__)
  for (; j + 16 <= size; j += 16) {
    const auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j))));
    if (m != 0) return j + static_cast<std::size_t>(std::countr_zero(m));
  }
#endif
  while (j < size && p[j] < 0x80) ++j;
  return j;
}

// Runs of ASCII at least this long are tallied in bulk.
constexpr std::size_t kBulkFrom = 16;

// The tally of long ASCII runs, folded into the digest once at the end.
// The sets are unions, and "twice or more" counts occurrences, so the
// order in which characters reach them does not matter. Pair bits are kept
// by plain stores per bit, so that no byte waits for the one before.
//
// Where the classes of ASCII are the plain ones (letters, digits and
// nothing else are word characters), 16 bytes at a time are classified at
// once: a character that is not a word character always earns a bonus, so
// only the word characters that do are looked at one by one (about one a
// word), and the others join `starts` through the character set.
struct AsciiTally {
  std::uint64_t chars = 0;
  std::uint64_t repeated = 0;
  std::uint64_t starts = 0;
  alignas(16) std::uint8_t pairs[128];  // [bit] set where a pair with that bit occurs
  bool used = false;

  // Tallies p[from, to), all ASCII and directly after the ASCII byte
  // p[from - 1].
  void add(const Tables& t, const unsigned char* p, std::size_t from, std::size_t to) {
    if (!used) {
      std::memset(pairs, 0, sizeof pairs);
      used = true;
    }
    std::uint64_t c = chars, r = repeated, st = starts;
    std::size_t j = from;
#if defined(__SSE2__)
    if (t.plain_ascii_classes) {
      for (; j + 16 <= to; j += 16) {
        const std::uint32_t word_starts = word_bonus_mask(p + j);
        for (std::size_t k = j; k < j + 16; ++k) {
          const unsigned b = p[k];
          pairs[t.ascii_step[p[k - 1] | b << 8] & 127] = 1;
          const std::uint64_t bits = t.ascii_bit[b];
          r |= c & bits;
          c |= bits;
        }
        for (std::uint32_t m = word_starts; m != 0; m &= m - 1) st |= t.ascii_bit[p[j + std::countr_zero(m)]];
      }
    }
#endif
    for (; j < to; ++j) {
      const unsigned b = p[j];
      const unsigned step = t.ascii_step[p[j - 1] | b << 8];
      pairs[step & 127] = 1;
      const std::uint64_t bits = t.ascii_bit[b];
      r |= c & bits;
      c |= bits;
      st |= bits & (std::uint64_t{step >> 7} - 1);  // all ones where a bonus is earned
    }
    chars = c;
    repeated = r;
    starts = st;
  }

#if defined(__SSE2__)
  // Of the 16 bytes at `at` (and the one before), the word characters that
  // earn a bonus: after a character that is not a word character, an upper
  // case letter after a lower case one, a digit after anything but a digit.
  static std::uint32_t word_bonus_mask(const unsigned char* at) {
    const auto in = [](__m128i v, char lo, char hi) {
      return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(lo - 1))),
                           _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(hi + 1))));
    };
    const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
    const __m128i cur_upper = in(cur, 'A', 'Z');
    const __m128i cur_number = in(cur, '0', '9');
    const __m128i cur_word = _mm_or_si128(_mm_or_si128(in(cur, 'a', 'z'), cur_upper), cur_number);
    const __m128i prev_lower = in(prev, 'a', 'z');
    const __m128i prev_number = in(prev, '0', '9');
    const __m128i prev_word = _mm_or_si128(_mm_or_si128(prev_lower, in(prev, 'A', 'Z')), prev_number);
    const __m128i bonus = _mm_or_si128(_mm_or_si128(_mm_andnot_si128(prev_word, cur_word), _mm_and_si128(prev_lower, cur_upper)),
                                       _mm_andnot_si128(prev_number, cur_number));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(bonus));
  }
#endif

  void fold(const Tables& t, std::uint64_t& chars_out, std::uint64_t& repeated_out, std::uint64_t& starts_out,
            std::uint64_t& pairs0, std::uint64_t& pairs1) const {
    if (!used) return;
    repeated_out |= repeated | (chars_out & chars);
    chars_out |= chars;
    // Characters other than letters and digits always earn a bonus.
    starts_out |= starts | (t.plain_ascii_classes ? chars & kHashedBits : 0);
    std::uint64_t pair[2] = {0, 0};
#if defined(__SSE2__)
    for (int k = 0; k < 8; ++k) {
      const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(pairs + 16 * k));
      pair[k / 4] |= static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_slli_epi16(v, 7))) << (16 * (k % 4));
    }
#else
    for (unsigned b = 0; b < 128; ++b) {
      if (pairs[b]) pair[b / 64] |= std::uint64_t{1} << (b & 63);
    }
#endif
    pairs0 |= pair[0];
    pairs1 |= pair[1];
  }
};

// Everything set: the clip cannot be ruled out by its digest.
void make_unknown(ClipDigest& d) {
  d.chars = d.repeated = d.starts = ~std::uint64_t{0};
  d.pairs[0] = d.pairs[1] = ~std::uint64_t{0};
}

// The detail of a haystack of `chars` characters (more than
// kWordStartsAbove), in one allocation: a header word (words of the set of
// word beginnings in the low half, blocks in the high half), that set (about
// one bit per character: a word adds two entries), the character set of
// each block, then the repeated characters of each block.
std::unique_ptr<std::uint64_t[]> make_detail(const Haystack& h, std::size_t chars) {
  const Tables& t = tables();
  const std::size_t start_words = std::bit_ceil(std::clamp<std::size_t>(chars / 64, 2, 64));
  const std::size_t blocks = chars >= kBlocksFrom ? (chars + kBlockChars - 1) / kBlockChars : 0;
  auto detail = std::make_unique<std::uint64_t[]>(1 + start_words + 2 * blocks);
  std::uint64_t* const set = detail.get() + 1;
  std::uint64_t* const block_chars = set + start_words;
  std::uint64_t* const block_repeated = block_chars + blocks;
  const std::uint64_t mask = start_words * 64 - 1;
  const auto add = [&](std::uint64_t hash) {
    const std::uint64_t bit = hash & mask;
    set[bit >> 6] |= std::uint64_t{1} << (bit & 63);
  };
  // The two characters before, folded, and whether each begins a word; the
  // haystack's start counts as a position after white space.
  char32_t f1 = 0, f2 = 0;
  bool begins1 = false, begins2 = false, word_before = false;
  std::size_t at = 0;  // characters so far
  for (const std::string_view s : {h.head, h.tail}) {
    std::size_t i = 0;
    while (i < s.size()) {
      const auto byte = static_cast<unsigned char>(s[i]);
      char32_t f;
      bool word;
      std::uint64_t bits;
      if (byte < 0x80) {
        ++i;
        f = fold_ascii(byte);
        word = t.ascii_class[byte] >= CharClass::kLower;
        bits = t.ascii_bit[byte];
      } else {
        const char32_t c = text::next_char(s, i);
        // Possibly ill-formed, read otherwise by the matcher: an empty detail.
        if (c == 0xFFFD) return std::make_unique<std::uint64_t[]>(1);
        const char32_t lower = fold_lower(c);
        f = strip_diacritic(lower);
        word = unicode_class(c) >= CharClass::kLower;
        // A needle of ASCII letters and digits must only ever meet word
        // characters where the set is read: else the set is left out.
        if (!word && f < 0x80 && unicode_class(f) >= CharClass::kLower) return std::make_unique<std::uint64_t[]>(1);
        bits = (std::uint64_t{1} << char_bit(lower)) | (std::uint64_t{1} << char_bit(f));
      }
      if (begins1) add(word_start_hash(f1, f));
      if (begins2) add(word_start_hash(f2, f1, f));
      begins2 = begins1;
      begins1 = word && !word_before;
      word_before = word;
      f2 = f1;
      f1 = f;
      if (blocks > 0) {
        const std::size_t b = std::min(at / kBlockChars, blocks - 1);
        block_repeated[b] |= block_chars[b] & bits;
        block_chars[b] |= bits;
      }
      ++at;
    }
  }
  detail[0] = start_words | (static_cast<std::uint64_t>(blocks) << 32);
  return detail;
}

}  // namespace

void ensure_detail(const Clip& clip) {
  if (clip.digest.detail || clip.digest.haystack_chars <= kWordStartsAbove || !digest_current(clip)) return;
  HaystackBuilder builder;
  clip.digest.detail = ClipDigest::Detail(make_detail(builder.build(clip), clip.digest.haystack_chars));
}

std::uint64_t word_start_hash(char32_t a, char32_t b) {
  return mix(((static_cast<std::uint64_t>(a) << 21) | b) ^ 0x2545F4914F6CDD1DULL);
}

std::uint64_t word_start_hash(char32_t a, char32_t b, char32_t c) {
  return mix(((static_cast<std::uint64_t>(a) << 42) | (static_cast<std::uint64_t>(b) << 21) | c) ^ 0x9E6C63D0676A9A99ULL);
}

std::optional<bool> may_begin_word(const ClipDigest& d, std::uint64_t hash) {
  if (!d.detail) return std::nullopt;
  const std::uint64_t* detail = d.detail.get();
  const std::uint64_t words = detail[0] & 0xFFFFFFFFu;
  if (words == 0) return std::nullopt;
  const std::uint64_t bit = hash & (words * 64 - 1);
  return ((detail[1 + (bit >> 6)] >> (bit & 63)) & 1) != 0;
}

Stretches stretches_of(const ClipDigest& d) {
  if (!d.detail) return {};
  const std::uint64_t* detail = d.detail.get();
  const std::size_t blocks = detail[0] >> 32;
  if (blocks == 0) return {};
  const std::uint64_t* c = detail + 1 + (detail[0] & 0xFFFFFFFFu);
  return Stretches{c, c + blocks, blocks};
}

int char_bit(char32_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a');
  if (c >= '0' && c <= '9') return 26 + static_cast<int>(c - '0');
  return 36 + static_cast<int>(mix(c) % 28);
}

int pair_bit(char32_t first, char32_t second) {
  return static_cast<int>(mix((static_cast<std::uint64_t>(first) << 21) ^ second ^ 0x5bd1e995ULL) & 127);
}

std::uint64_t text_hash_of(std::string_view text) { return std::hash<std::string_view>{}(text); }

ClipDigest make_digest(const Clip& clip) {
  ClipDigest d;
  d.stamp = stamp_of(clip);
  d.text_hash = text_hash_of(clip.text);
  if (clip.source_app) d.app_hash = static_cast<std::uint32_t>(text_hash_of(*clip.source_app));

  const Tables& t = tables();
  HaystackBuilder builder;
  const Haystack h = builder.build(clip);
  std::uint64_t chars = 0, repeated = 0, starts = 0, pairs0 = 0, pairs1 = 0;
  std::uint64_t count = 0;
  // The previous character's folded forms (one or two) and class; the
  // haystack's start counts as a position after white space.
  char32_t prev[2] = {0, 0};
  int prev_forms = 0;
  CharClass prev_class = CharClass::kWhite;
  AsciiTally tally;
  const auto add_pair = [&](char32_t a, char32_t b) {
    const int bit = pair_bit(a, b);
    (bit < 64 ? pairs0 : pairs1) |= std::uint64_t{1} << (bit & 63);
  };
  for (const std::string_view s : {h.head, h.tail}) {
    std::size_t i = 0;
    while (i < s.size()) {
      // Runs of ASCII after an ASCII character (the common case) in a
      // tight loop of table lookups.
      if (prev_forms == 1 && prev[0] < 0x80) {
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        unsigned prev_byte = static_cast<unsigned>(prev[0]);
        auto pc = static_cast<unsigned>(prev_class);
        const std::size_t from = i;
        const std::size_t end = ascii_run_end(p, i, s.size());
        // A long run: its first byte here, after the character before it
        // (perhaps of another part or not ASCII), the rest in bulk.
        const bool bulk = end - i >= kBulkFrom;
        const std::size_t stop = bulk ? i + 1 : end;
        std::size_t j = i;  // a register, not `i`, which the decoder takes by reference
        while (j < stop) {
          const unsigned b = p[j++];
          const std::uint64_t bits = t.ascii_bit[b];
          const auto cls = static_cast<unsigned>(t.ascii_class[b]);
          repeated |= chars & bits;
          chars |= bits;
          starts |= bits & t.start_mask[pc][cls];
          const unsigned pair = t.ascii_pair[prev_byte][b];
          const std::uint64_t pair_mask = std::uint64_t{1} << (pair & 63);
          pairs0 |= pair < 64 ? pair_mask : 0;
          pairs1 |= pair < 64 ? 0 : pair_mask;
          prev_byte = fold_ascii(b);
          pc = cls;
        }
        if (bulk) {
          tally.add(t, p, j, end);
          const unsigned last = p[end - 1];
          prev_byte = fold_ascii(last);
          pc = static_cast<unsigned>(t.ascii_class[last]);
          j = end;
        }
        i = j;
        count += i - from;
        prev[0] = prev[1] = prev_byte;
        prev_class = static_cast<CharClass>(pc);
        if (i >= s.size()) break;
      }
      const auto byte = static_cast<unsigned char>(s[i]);
      char32_t forms[2] = {0, 0};
      int n_forms = 1;
      CharClass cls;
      std::uint64_t bits;
      if (byte < 0x80) {
        ++i;
        forms[0] = fold_ascii(byte);
        forms[1] = forms[0];
        cls = t.ascii_class[byte];
        bits = t.ascii_bit[byte];
      } else {
        const char32_t c = text::next_char(s, i);
        if (c == 0xFFFD) {  // possibly ill-formed: the matcher may read it otherwise
          make_unknown(d);
          d.haystack_chars = static_cast<std::uint32_t>(std::min<std::size_t>(h.head.size() + h.tail.size(), UINT32_MAX));
          return d;
        }
        // With and without diacritic folding: an atom may switch it off.
        forms[0] = fold_lower(c);
        forms[1] = strip_diacritic(forms[0]);
        if (forms[1] != forms[0]) n_forms = 2;
        cls = unicode_class(c);
        bits = std::uint64_t{1} << char_bit(forms[0]);
        if (n_forms == 2) bits |= std::uint64_t{1} << char_bit(forms[1]);
      }
      ++count;
      repeated |= chars & bits;
      chars |= bits;
      if (earns_bonus(prev_class, cls)) starts |= bits;
      if (prev_forms == 1 && n_forms == 1 && prev[0] < 0x80 && forms[0] < 0x80) {
        const int bit = t.ascii_pair[prev[0]][forms[0]];
        (bit < 64 ? pairs0 : pairs1) |= std::uint64_t{1} << (bit & 63);
      } else {
        for (int a = 0; a < prev_forms; ++a) {
          for (int b = 0; b < n_forms; ++b) add_pair(prev[a], forms[b]);
        }
      }
      prev[0] = forms[0];
      prev[1] = forms[1];
      prev_forms = n_forms;
      prev_class = cls;
    }
  }
  tally.fold(t, chars, repeated, starts, pairs0, pairs1);
  d.chars = chars;
  d.repeated = repeated;
  d.starts = starts;
  d.pairs[0] = pairs0;
  d.pairs[1] = pairs1;
  d.haystack_chars = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, UINT32_MAX));
  return d;
}

void refresh_digest(Clip& clip) { clip.digest = make_digest(clip); }

bool holds_text(const Clip& clip, std::string_view text, std::uint64_t hash) {
  if (clip.text.size() != text.size()) return false;
  if (clip.digest.text_hash != hash && digest_current(clip)) return false;
  return clip.text == text;
}

bool digest_current(const Clip& clip) { return clip.digest.stamp != 0 && clip.digest.stamp == stamp_of(clip); }

}  // namespace tavo::search
