#include "core/guard/classifier.h"

#include <re2/re2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "core/guard/match_text.h"
#include "core/guard/pattern_table.h"
#include "core/guard/patterns.h"
#include "core/guard/sources.h"
#include "core/panic.h"
#include "core/text.h"

namespace tavo {

namespace {

// The five compiled pattern objects: each built on first use, thread-safely,
// and kept for the life of the process.
const PatternTable& command_patterns() {
  static const PatternTable table(kCommandPatterns, "valid command patterns");
  return table;
}

const PatternTable& weak_patterns() {
  static const std::array<PatternRow, kWeakPatterns.size()> rows = [] {
    std::array<PatternRow, kWeakPatterns.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = PatternRow{0, kWeakPatterns[i]};
    return out;
  }();
  static const PatternTable table(rows, "valid weak patterns");
  return table;
}

const PatternTable& second_patterns() {
  static const PatternTable table(kSecondPatterns, "valid second patterns");
  return table;
}

std::unique_ptr<const RE2> single_pattern(std::string_view pattern, std::string_view failure) {
  RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_unique<const RE2>(pattern, options);
  if (!re->ok()) panic(failure);
  return re;
}

const RE2& disguise_pattern() {
  static const std::unique_ptr<const RE2> re = single_pattern(kDisguisePattern, "valid disguise pattern");
  return *re;
}

const RE2& joint_pattern() {
  static const std::unique_ptr<const RE2> re = single_pattern(kJointPattern, "valid joint pattern");
  return *re;
}

constexpr std::uint8_t code(GuardReason reason) { return code_of(reason); }

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

// A run of at least 100 characters from the Base64 alphabet holding an
// upper-case letter, a lower-case letter and a digit.
bool has_base64_run(std::string_view s) {
  std::size_t length = 0;
  bool upper = false, lower = false, digit = false;
  for (const char ch : s) {
    const bool is_upper = ch >= 'A' && ch <= 'Z';
    const bool is_lower = ch >= 'a' && ch <= 'z';
    const bool is_digit = ch >= '0' && ch <= '9';
    if (!(is_upper || is_lower || is_digit || ch == '+' || ch == '/' || ch == '=')) {
      length = 0;
      upper = lower = digit = false;
      continue;
    }
    ++length;
    upper |= is_upper;
    lower |= is_lower;
    digit |= is_digit;
    if (length >= 100 && upper && lower && digit) return true;
  }
  return false;
}

// A word (between runs of white space) holding both an ASCII letter and a
// Greek or Cyrillic character, as in "pаypal" with a Cyrillic "а".
bool has_mixed_script_word(std::string_view s) {
  if (is_ascii(s)) return false;
  bool latin = false, greek_or_cyrillic = false;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const char32_t c = text::next_char(s, pos);
    if (text::is_white_space(c)) {
      latin = greek_or_cyrillic = false;
      continue;
    }
    latin |= (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    greek_or_cyrillic |= c >= 0x0370 && c <= 0x04FF;
    if (latin && greek_or_cyrillic) return true;
  }
  return false;
}

// Letters and digits of any script.
bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  return (U_GET_GC_MASK(u) & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}

// The character that ends just before byte `end` of `s` (`end` > 0), as a
// forward decoding of `s` would read it.
char32_t char_before(std::string_view s, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  std::size_t pos = start;
  const char32_t c = text::next_char(s, pos);
  return pos == end ? c : 0xFFFD;  // an ill-formed byte reads as U+FFFD
}

// `original` without the matches of the joint pattern, found in its mapped
// form `mapped`.
std::string without_joints(std::string_view original, std::string_view mapped) {
  std::string out;
  OffsetWalker walker(original, mapped);
  std::size_t mapped_pos = 0;
  std::size_t original_pos = 0;
  re2::StringPiece match;
  while (mapped_pos < mapped.size() &&
         joint_pattern().Match(mapped, mapped_pos, mapped.size(), RE2::UNANCHORED, &match, 1)) {
    const std::size_t start = static_cast<std::size_t>(match.data() - mapped.data());
    const std::size_t end = start + match.size();
    const std::size_t original_start = walker.original_offset(start);
    out.append(original.substr(original_pos, original_start - original_pos));
    original_pos = walker.original_offset(end);
    mapped_pos = end;  // the pattern never matches the empty string
  }
  out.append(original.substr(original_pos));
  return out;
}

// Removes each backtick whose neighbours are both alphanumeric: the
// character last written to the result (a space at the start) and the next
// character of `s`. PowerShell ignores such backticks, so "r`m" runs "rm".
//
// The character last written is always the one before the backtick in `s`:
// a removed backtick is followed by a letter or digit, never by another
// backtick, so no backtick ever follows a removed one.
std::string without_backticks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0;
  for (std::size_t tick = s.find('`'); tick != std::string_view::npos; tick = s.find('`', tick + 1)) {
    if (tick == 0 || tick + 1 == s.size() || !is_alphanumeric(char_before(s, tick))) continue;
    std::size_t after = tick + 1;
    if (!is_alphanumeric(text::next_char(s, after))) continue;
    out.append(s.substr(copied, tick - copied));
    copied = tick + 1;
  }
  out.append(s.substr(copied));
  return out;
}

std::uint8_t classify_mapped(std::string_view original, std::string_view mapped) {
  // The findings only ever lower the answer, so each one is skipped once
  // it can no longer change it.
  std::uint8_t best = command_patterns().lowest_category(mapped);
  if (best <= code(GuardReason::Download)) return best;

  if (weak_patterns().any_match(mapped)) {
    const std::uint8_t second = second_patterns().lowest_category(mapped);
    if (second != kNoReason) {
      best = std::min(best, second);
    } else if (best > code(GuardReason::Disguised) && has_base64_run(original)) {
      best = code(GuardReason::Disguised);
    }
  }
  if (best <= code(GuardReason::Disguised)) return best;

  if (RE2::PartialMatch(mapped, disguise_pattern()) || has_mixed_script_word(original)) {
    best = code(GuardReason::Disguised);
  }
  return best;
}

std::size_t examined_length(std::string_view text) {
  if (text.size() <= kExaminedBytes) return text.size();
  std::size_t end = kExaminedBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

bool has_hidden_char(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const unsigned char byte = static_cast<unsigned char>(s[pos]);
    if (byte < 0x80) {  // ASCII: controls other than TAB, LF and CR, and DEL
      if (byte < 0x20 ? byte != '\t' && byte != '\n' && byte != '\r' : byte == 0x7F) return true;
      ++pos;
      continue;
    }
    if (is_hidden_char(text::next_char(s, pos))) return true;
  }
  return false;
}

}  // namespace

bool is_hidden_char(char32_t c) {
  if (c < 0x20) return c != 0x09 && c != 0x0A && c != 0x0D;
  if (c < 0x7F) return false;
  if (c <= 0x9F) return true;
  switch (c) {
    case 0x00AD: case 0x034F: case 0x061C: case 0x115F: case 0x1160: case 0x180E:
    case 0x2800: case 0x3164: case 0xFEFF: case 0xFFA0:
      return true;
    default:
      break;
  }
  return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) ||
         (c >= 0xFE00 && c <= 0xFE0D) || (c >= 0xFFF9 && c <= 0xFFFB) ||
         (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE007F) ||
         (c >= 0xE0100 && c <= 0xE01EF);
}

std::uint8_t classify(std::string_view text) {
  const std::string mapped = match_text(text);
  return classify_mapped(text, mapped);
}

std::uint8_t command_class(std::string_view text) {
  const std::string mapped = match_text(text);
  const std::uint8_t raw = classify_mapped(text, mapped);
  if (raw == code(GuardReason::Wipe)) return raw;

  // Seams and backticks need a '+' and a '`'; without them the cleaned text
  // is the text itself and would classify the same.
  const bool may_join = text.find('+') != std::string_view::npos;
  const bool may_tick = text.find('`') != std::string_view::npos;
  if (!may_join && !may_tick) return raw;
  const std::string joined = may_join ? without_joints(text, mapped) : std::string(text);
  const std::string cleaned = may_tick ? without_backticks(joined) : joined;
  if (cleaned == text) return raw;
  return std::min(raw, classify(cleaned));
}

GuardVerdict assess_paste(std::string_view text, std::optional<std::string_view> source_bundle,
                          const SourceChoices& choices) {
  bool listed = false;
  bool qualifies = false;
  if (source_bundle) {
    listed = source_listed(*source_bundle, choices);
    qualifies = listed || *source_bundle == kUniversalClipboard;
  }
  const std::string_view window = text.substr(0, examined_length(text));
  const bool hidden = has_hidden_char(window);

  // The reason is forced to none for a source that does not qualify, so
  // the patterns are not even run then.
  std::uint8_t reason = kNoReason;
  if (qualifies) {
    reason = command_class(window);
    if (reason == kNoReason) {
      const bool multi_line = text::trim_start(window).find_first_of("\n\r") != std::string_view::npos;
      if (multi_line) {
        reason = code(GuardReason::Lines);
      } else if (text.size() > kExaminedBytes) {
        reason = code(GuardReason::Long);
      }
    }
  }
  return GuardVerdict::pack(listed, reason != kNoReason, hidden, reason);
}

}  // namespace tavo
