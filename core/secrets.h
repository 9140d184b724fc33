#pragma once
// Secret detection: decides whether a text is an API key, a token, a private
// key, a payment card number or an IBAN, so that it is kept in memory only
// and never written to disk.
//
// Everything here is pure and may run on any thread. The patterns are
// compiled once per process, on first use (safely when several threads get
// there together), and are shared read-only afterwards. Every call runs in
// time linear in the length of the text: the token patterns go through
// RE2's automata, never a backtracking matcher.

#include <cstdint>
#include <string_view>

namespace tavo {

// The SecretKind code of the first rule that fires, or kNoSecret. Token
// patterns are searched anywhere in the text, in a fixed order (private key,
// Anthropic, Stripe, OpenAI, AWS, GitHub, Slack, JWT); a card number or an
// IBAN must be the whole text apart from surrounding white space. Word
// boundaries are Unicode ones: a key glued to "é" is not a key.
std::uint8_t detect_secret(std::string_view text);

// True when `text` has more than `limit` characters (Unicode scalar values).
// Stops counting as soon as the limit is passed.
bool exceeds_chars(std::string_view text, std::uint64_t limit);

// The Luhn check over a string of ASCII digits (anything else fails).
bool luhn_valid(std::string_view digits);

// ISO 7064 MOD 97-10 as IBANs use it, over the compact form (capital letters
// and digits, no blanks): true when the remainder is 1.
bool iban_checksum_valid(std::string_view compact);

}  // namespace tavo
