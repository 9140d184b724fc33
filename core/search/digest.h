#pragma once
// The digest of a clip (ClipDigest, core/model.h): what the search needs to
// rule a clip out without reading its text, and the hash the capture uses
// to find a clip that holds a text.
//
// The history core makes it whenever it creates a clip or changes the
// fields it is made from (text, files, picture, secret kind, source name);
// copies of a clip carry it along. A clip without a current digest is still
// found: it is read whole.
//
// Pure functions; thread-safe.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/model.h"

namespace tavo::search {

// The bit of a folded character in the digest's character sets (0..63).
int char_bit(char32_t folded);
// The bit of a pair of neighbouring folded characters (0..127).
int pair_bit(char32_t first, char32_t second);

// Haystacks of more than this many characters may get a digest detail with
// the set of word beginnings: a hashed set of the first two and of the
// first three characters (folded) of every word, kept only while every
// character that folds to an ASCII letter or digit is a word character.
inline constexpr std::size_t kWordStartsAbove = 256;
// Haystacks of at least this many characters also have, per stretch of
// kBlockChars characters, the stretch's character set and the characters
// it holds twice or more (bits as in ClipDigest::chars).
inline constexpr std::size_t kBlocksFrom = 512;
inline constexpr std::size_t kBlockChars = 64;

// Makes the detail of a current digest of a longer haystack if it is not
// made yet (ClipDigest::detail); the functions below read it.
void ensure_detail(const Clip& clip);

// Hashes of two and three folded characters in the set of word beginnings.
std::uint64_t word_start_hash(char32_t a, char32_t b);
std::uint64_t word_start_hash(char32_t a, char32_t b, char32_t c);

// Whether some word of the haystack may begin with the characters hashed
// to `hash`; nothing when the digest keeps no such set.
std::optional<bool> may_begin_word(const ClipDigest& digest, std::uint64_t hash);

// The character sets of the haystack's stretches of kBlockChars characters
// (the last one may be shorter), from the digest's detail: per stretch its
// characters and those it holds twice or more. Empty when the digest keeps
// none.
struct Stretches {
  const std::uint64_t* chars = nullptr;
  const std::uint64_t* repeated = nullptr;
  std::size_t count = 0;
};
Stretches stretches_of(const ClipDigest& digest);

// The hash kept as ClipDigest::text_hash.
std::uint64_t text_hash_of(std::string_view text);

// The digest of the clip as it is now.
ClipDigest make_digest(const Clip& clip);
// Makes the clip's digest anew; run after every change of the fields it is
// made from.
void refresh_digest(Clip& clip);
// Whether the clip's digest was made and fits the clip's shape (a digest
// that no longer fits is ignored, so a forgotten refresh costs speed, not
// results, as long as the shape moved).
bool digest_current(const Clip& clip);

// Whether the clip holds exactly `text`, whose text_hash_of is `hash`. The
// length and the digest sit in the clip itself, so a long history is
// scanned without reading the text of every clip.
bool holds_text(const Clip& clip, std::string_view text, std::uint64_t hash);

}  // namespace tavo::search
