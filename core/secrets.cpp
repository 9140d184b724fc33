#include "core/secrets.h"

#include <re2/re2.h>
#include <unicode/uchar.h>

#include <array>
#include <memory>
#include <string>

#include "core/model.h"
#include "core/panic.h"
#include "core/text.h"

namespace tavo {
namespace {

// RE2 knows only ASCII word characters, so `\b` would see a boundary between
// "é" and "sk-…". The token patterns therefore run over a shadow of the text
// with exactly one byte per character: ASCII stays as it is, a non-ASCII word
// character (decided by ICU) becomes kWordByte, anything else kOtherByte.
// The patterns spell the boundary out with those bytes. No character class of
// a pattern contains either byte, so a non-ASCII character can never be part
// of a key, only decide a boundary; and the whole search stays one automaton
// pass per pattern (searching on after each rejected match could turn
// quadratic on runs like "xsk-ask-a…").
constexpr char kWordByte = '\x01';
constexpr char kOtherByte = '\x02';

// Word characters for the boundaries: letters, decimal digits and connector
// punctuation of any script. Joiners, combining marks and letter-like
// numerals are not, so a key right after one of them still stands at a
// boundary and is found.
bool is_word_char(char32_t c) {
  const std::uint32_t mask = U_GET_GC_MASK(static_cast<UChar32>(c));
  return (mask & (U_GC_L_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

std::string boundary_shadow(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      // A stray kWordByte in the text is a control character, not a letter.
      out.push_back(b == static_cast<unsigned char>(kWordByte) ? kOtherByte : static_cast<char>(b));
      ++pos;
      continue;
    }
    const char32_t c = text::next_char(text, pos);
    out.push_back(is_word_char(c) ? kWordByte : kOtherByte);
  }
  return out;
}

// `\b` before a pattern that starts with a word character, and after one
// that ends with a word character, in terms of the shadow bytes.
#define TAVO_B "(?:^|[^0-9A-Za-z_\\x01])"
#define TAVO_E "(?:$|[^0-9A-Za-z_\\x01])"

struct TokenRule {
  SecretKind kind;
  const char* pattern;
};

// The order decides overlaps: a private-key block wins over anything inside
// it, and an Anthropic key over the OpenAI pattern it also satisfies.
constexpr std::array<TokenRule, 8> kTokenRules{{
    {SecretKind::PrivateKey, "-----BEGIN (?:[A-Z]+ )?PRIVATE KEY-----"},
    {SecretKind::AnthropicKey, TAVO_B "sk-ant-[A-Za-z0-9_-]{20,}"},
    {SecretKind::StripeKey,
     TAVO_B "(?:(?:sk|rk)_(?:live|test)_[A-Za-z0-9]{16,}|whsec_[A-Za-z0-9]{16,})"},
    {SecretKind::OpenAiKey, TAVO_B "sk-(?:proj-)?[A-Za-z0-9_-]{32,}"},
    {SecretKind::AwsAccessKey, TAVO_B "(?:AKIA|ASIA)[A-Z0-9]{16}" TAVO_E},
    {SecretKind::GithubToken,
     TAVO_B "(?:gh[pousr]_[A-Za-z0-9]{36,}|github_pat_[A-Za-z0-9_]{40,})"},
    {SecretKind::SlackToken, TAVO_B "xox[abprs]-[A-Za-z0-9-]{10,}"},
    {SecretKind::Jwt, TAVO_B "eyJ[A-Za-z0-9_-]{8,}\\.eyJ[A-Za-z0-9_-]{8,}\\.[A-Za-z0-9_-]{8,}"},
}};

#undef TAVO_B
#undef TAVO_E

constexpr const char* kCardPattern = "[0-9][0-9 -]{11,22}[0-9]";
constexpr const char* kIbanPattern = "[A-Z]{2}[0-9]{2}[A-Z0-9 ]{11,40}";

struct Patterns {
  std::array<std::unique_ptr<RE2>, kTokenRules.size()> tokens;
  std::unique_ptr<RE2> card;
  std::unique_ptr<RE2> iban;
};

std::unique_ptr<RE2> compile(const char* pattern, std::string_view panic_message) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_case_sensitive(true);
  // With the default memory budget; should a DFA run out on some text, RE2
  // answers from its NFA instead, which is slower but still linear and never
  // gives up (no false "no match").
  auto re = std::make_unique<RE2>(pattern, options);
  if (!re->ok()) panic(panic_message);
  return re;
}

// Built on first use; a function-local static is initialised exactly once
// even when several threads arrive together.
const Patterns& patterns() {
  static const Patterns compiled = [] {
    Patterns p;
    for (std::size_t i = 0; i < kTokenRules.size(); ++i) {
      p.tokens[i] = compile(kTokenRules[i].pattern, "valid secret regex");
    }
    p.card = compile(kCardPattern, "valid card regex");
    p.iban = compile(kIbanPattern, "valid iban regex");
    return p;
  }();
  return compiled;
}

bool is_card(const RE2& pattern, std::string_view trimmed) {
  if (!RE2::FullMatch(trimmed, pattern)) return false;
  std::string digits;
  for (const char c : trimmed) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  if (digits.size() < 13 || digits.size() > 19) return false;
  return luhn_valid(digits);
}

bool is_iban(const RE2& pattern, std::string_view trimmed) {
  if (!RE2::FullMatch(trimmed, pattern)) return false;
  std::string compact;
  std::size_t pos = 0;
  while (pos < trimmed.size()) {
    const std::size_t start = pos;
    const char32_t c = text::next_char(trimmed, pos);
    if (!text::is_white_space(c)) compact.append(trimmed.substr(start, pos - start));
  }
  const std::size_t chars = text::char_count(compact);
  if (chars < 15 || chars > 34) return false;
  return iban_checksum_valid(compact);
}

}  // namespace

std::uint8_t detect_secret(std::string_view text) {
  const Patterns& p = patterns();
  const std::string shadow = boundary_shadow(text);
  for (std::size_t i = 0; i < kTokenRules.size(); ++i) {
    if (RE2::PartialMatch(shadow, *p.tokens[i])) {
      return static_cast<std::uint8_t>(kTokenRules[i].kind);
    }
  }
  const std::string_view trimmed = text::trim(text);
  if (is_card(*p.card, trimmed)) return static_cast<std::uint8_t>(SecretKind::CreditCard);
  if (is_iban(*p.iban, trimmed)) return static_cast<std::uint8_t>(SecretKind::Iban);
  return kNoSecret;
}

bool exceeds_chars(std::string_view text, std::uint64_t limit) {
  std::uint64_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    text::next_char(text, pos);
    if (++count > limit) return true;
  }
  return false;
}

bool luhn_valid(std::string_view digits) {
  if (digits.empty()) return false;
  unsigned sum = 0;
  std::size_t position = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it, ++position) {
    if (*it < '0' || *it > '9') return false;
    unsigned d = static_cast<unsigned>(*it - '0');
    if (position % 2 == 1) {
      d *= 2;
      if (d >= 10) d -= 9;
    }
    sum += d;
  }
  return sum % 10 == 0;
}

bool iban_checksum_valid(std::string_view compact) {
  if (compact.size() < 4) return false;
  const auto step = [](unsigned r, char c, bool& ok) {
    if (c >= '0' && c <= '9') return (r * 10 + static_cast<unsigned>(c - '0')) % 97;
    if (c >= 'A' && c <= 'Z') return (r * 100 + static_cast<unsigned>(c - 'A' + 10)) % 97;
    ok = false;
    return r;
  };
  bool ok = true;
  unsigned r = 0;
  for (const char c : compact.substr(4)) r = step(r, c, ok);
  for (const char c : compact.substr(0, 4)) r = step(r, c, ok);
  return ok && r == 1;
}

}  // namespace tavo
