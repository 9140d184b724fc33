#include "core/secrets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/model.h"

namespace tavo {
namespace {

// Test keys are assembled at run time so that no scanner mistakes this file
// for one that leaks credentials.
std::string rep(std::string_view unit, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}
std::string alnum(std::size_t n) {
  static constexpr std::string_view kChars = "aZ3xQ9mK0pL7";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(kChars[i % kChars.size()]);
  return s;
}
std::string caps(std::size_t n) {
  static constexpr std::string_view kChars = "Q7ZK2WXP9M4R";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(kChars[i % kChars.size()]);
  return s;
}

const std::string kAnt = std::string("sk") + "-ant-";
const std::string kOpenAi = std::string("sk") + "-";
const std::string kAws = std::string("AK") + "IA" + caps(16);
const std::string kGithub = std::string("gh") + "p_" + alnum(36);
const std::string kPem = std::string("-----BEGIN ") + "RSA PRIVATE KEY-----";
const std::string kJwt = std::string("ey") + "JhbGciOiJIUzI1NiJ9." + "ey" + "JzdWIiOiIxMjM0In0." + "SflKxwRJ_adQssw5c";

constexpr std::uint8_t k(SecretKind kind) { return static_cast<std::uint8_t>(kind); }

struct Case {
  const char* name;
  std::string text;
  std::uint8_t want;
};

void expect_all(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(detect_secret(c.text), c.want) << c.name << ": " << c.text;
  }
}

TEST(DetectSecret, TokenKindsPositiveAndNegative) {
  expect_all({
      {"pem rsa", kPem + "\nMIIEow\n", k(SecretKind::PrivateKey)},
      {"pem plain", "-----BEGIN PRIVATE KEY-----", k(SecretKind::PrivateKey)},
      {"pem openssh", "x -----BEGIN OPENSSH PRIVATE KEY----- y", k(SecretKind::PrivateKey)},
      {"pem public", "-----BEGIN PUBLIC KEY-----", kNoSecret},
      {"pem lower type", "-----BEGIN rsa PRIVATE KEY-----", kNoSecret},
      {"pem two type words", "-----BEGIN A B PRIVATE KEY-----", kNoSecret},

      {"anthropic 20", kAnt + alnum(20), k(SecretKind::AnthropicKey)},
      {"anthropic 19", kAnt + alnum(19), kNoSecret},
      {"anthropic dash underscore", kAnt + "api03_" + rep("-", 14), k(SecretKind::AnthropicKey)},

      {"stripe secret live", std::string("sk_") + "live_" + alnum(16), k(SecretKind::StripeKey)},
      {"stripe restricted test", std::string("rk_") + "test_" + alnum(24), k(SecretKind::StripeKey)},
      {"stripe webhook", std::string("wh") + "sec_" + alnum(16), k(SecretKind::StripeKey)},
      {"stripe 15", std::string("sk_") + "live_" + alnum(15), kNoSecret},
      {"stripe publishable", std::string("pk_") + "live_" + alnum(30), kNoSecret},
      {"stripe underscore in body", std::string("sk_") + "live_" + alnum(8) + "_" + alnum(8), kNoSecret},

      {"openai 32", kOpenAi + alnum(32), k(SecretKind::OpenAiKey)},
      {"openai project", kOpenAi + "proj-" + alnum(32), k(SecretKind::OpenAiKey)},
      {"openai 31", kOpenAi + alnum(31), kNoSecret},

      {"aws long-term", kAws, k(SecretKind::AwsAccessKey)},
      {"aws temporary", std::string("AS") + "IA" + caps(16), k(SecretKind::AwsAccessKey)},
      {"aws lower body", std::string("AK") + "IA" + alnum(16), kNoSecret},
      {"aws 15", std::string("AK") + "IA" + caps(15), kNoSecret},

      {"github personal", kGithub, k(SecretKind::GithubToken)},
      {"github oauth", std::string("gh") + "o_" + alnum(36), k(SecretKind::GithubToken)},
      {"github user", std::string("gh") + "u_" + alnum(36), k(SecretKind::GithubToken)},
      {"github server", std::string("gh") + "s_" + alnum(36), k(SecretKind::GithubToken)},
      {"github refresh", std::string("gh") + "r_" + alnum(36), k(SecretKind::GithubToken)},
      {"github unknown type", std::string("gh") + "x_" + alnum(36), kNoSecret},
      {"github 35", std::string("gh") + "p_" + alnum(35), kNoSecret},
      {"github fine-grained", std::string("github") + "_pat_" + alnum(20) + "_" + alnum(19),
       k(SecretKind::GithubToken)},
      {"github fine-grained 39", std::string("github") + "_pat_" + alnum(39), kNoSecret},

      {"slack bot", std::string("xo") + "xb-" + alnum(4) + "-" + alnum(5), k(SecretKind::SlackToken)},
      {"slack 9", std::string("xo") + "xp-" + alnum(9), kNoSecret},
      {"slack unknown type", std::string("xo") + "xc-" + alnum(20), kNoSecret},

      {"jwt", kJwt, k(SecretKind::Jwt)},
      {"jwt short third", std::string("ey") + "JhbGciOiJI." + "ey" + "JzdWIiOiIx." + "abcdefg", kNoSecret},
      {"jwt no second eyJ", std::string("ey") + "JhbGciOiJI.abcdefghijk.abcdefgh", kNoSecret},
  });
}

TEST(DetectSecret, TokensAreFoundInsideLongerText) {
  expect_all({
      {"env line", "export OPENAI_API_KEY=" + kOpenAi + alnum(40) + "\n", k(SecretKind::OpenAiKey)},
      {"shell", "curl -H 'Authorization: Bearer " + kJwt + "' https://x", k(SecretKind::Jwt)},
      {"quoted aws", "aws_access_key_id = \"" + kAws + "\"", k(SecretKind::AwsAccessKey)},
      {"json", "{\"token\":\"" + kGithub + "\"}", k(SecretKind::GithubToken)},
  });
}

TEST(DetectSecret, WordBoundariesAreUnicodeOnes) {
  expect_all({
      {"after e acute", "\u00e9" + kAnt + alnum(30), kNoSecret},
      // Word characters are letters, digits and connector punctuation only:
      // joiners, combining marks and letter-like numerals leave a boundary.
      {"after combining mark", "e\u0301" + kOpenAi + alnum(40), k(SecretKind::OpenAiKey)},
      {"after lone combining mark", "\u0301" + kAws, k(SecretKind::AwsAccessKey)},
      {"after zero width joiner", "\u200d" + kAws, k(SecretKind::AwsAccessKey)},
      {"after zero width non-joiner", "\u200c" + kAws, k(SecretKind::AwsAccessKey)},
      {"after spacing mark", "\u0915\u093e" + kGithub, k(SecretKind::GithubToken)},
      {"after roman numeral", "\u2167" + kAws, k(SecretKind::AwsAccessKey)},
      {"aws then zero width joiner", kAws + "\u200d", k(SecretKind::AwsAccessKey)},
      {"aws then combining mark", kAws + "\u0301", k(SecretKind::AwsAccessKey)},
      {"after connector punctuation", "\u203f" + kGithub, kNoSecret},
      {"after fullwidth low line", "\uff3f" + kAws, kNoSecret},
      {"after cyrillic", "\u0436" + kGithub, kNoSecret},
      {"after arabic digit", "\u0663" + kGithub, kNoSecret},
      {"after ascii letter", "x" + kGithub, kNoSecret},
      {"after underscore", "_" + kGithub, kNoSecret},
      {"after no-break space", "\u00a0" + kGithub, k(SecretKind::GithubToken)},
      {"after em dash", "\u2014" + kGithub, k(SecretKind::GithubToken)},
      {"after equals", "=" + kGithub, k(SecretKind::GithubToken)},
      {"aws then e acute", kAws + "\u00e9", kNoSecret},
      {"aws then underscore", kAws + "_", kNoSecret},
      {"aws then letter", kAws + "Z", kNoSecret},
      {"aws then digit", kAws + "7", kNoSecret},
      {"aws then blank", kAws + " ", k(SecretKind::AwsAccessKey)},
      {"aws then quote", kAws + "'", k(SecretKind::AwsAccessKey)},
      {"aws then ellipsis", kAws + "\u2026", k(SecretKind::AwsAccessKey)},
      {"aws after e acute", "\u00e9" + kAws, kNoSecret},
      // A rejected occurrence does not hide a good one later in the text.
      {"second occurrence", "\u00e9" + kGithub + " " + kGithub, k(SecretKind::GithubToken)},
      {"aws second", kAws + "_ " + kAws, k(SecretKind::AwsAccessKey)},
      // Non-ASCII letters never count as key characters.
      {"accented body", kAnt + rep("\u00e9", 30), kNoSecret},
      // A control byte that the matcher uses internally stays a non-letter.
      {"control before key", "\x01" + kGithub, k(SecretKind::GithubToken)},
  });
}

TEST(DetectSecret, OrderOfKindsDecidesOverlaps) {
  expect_all({
      {"anthropic also fits openai", kAnt + alnum(40), k(SecretKind::AnthropicKey)},
      {"pem wins over github", kGithub + "\n" + kPem, k(SecretKind::PrivateKey)},
      {"stripe before aws", kAws + " " + std::string("sk_") + "test_" + alnum(20), k(SecretKind::StripeKey)},
      {"token wins over card shape", kJwt, k(SecretKind::Jwt)},
  });
}

TEST(DetectSecret, PaymentCards) {
  expect_all({
      {"blanks", "4111 1111 1111 1111", k(SecretKind::CreditCard)},
      {"hyphens", "4111-1111-1111-1111", k(SecretKind::CreditCard)},
      {"compact", "5555555555554444", k(SecretKind::CreditCard)},
      {"surrounded by white space", " \n\t4111 1111 1111 1111\r\n ", k(SecretKind::CreditCard)},
      {"unicode spaces around", "\u00a04111111111111111\u3000", k(SecretKind::CreditCard)},
      {"luhn fails", "4111 1111 1111 1112", kNoSecret},
      {"in a sentence", "card 4111 1111 1111 1111 thanks", kNoSecret},
      {"12 digits luhn valid", "123456789015", kNoSecret},
      {"20 digits luhn valid", "12345678901234567894", kNoSecret},
      {"24 digits", "4111 1111 1111 1111 1111 1111", kNoSecret},
      {"13 digits", "4222222222222", k(SecretKind::CreditCard)},
      {"19 digits", "6011 0000 0000 0000 001", k(SecretKind::CreditCard)},
      {"too few digits between separators", "4-------------1", kNoSecret},
      {"arabic-indic digits", "\u0664\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661\u0661",
       kNoSecret},
  });
  // Sanity of the table: the numbers above really are as they claim.
  EXPECT_TRUE(luhn_valid("123456789015"));
  EXPECT_TRUE(luhn_valid("12345678901234567894"));
  EXPECT_TRUE(luhn_valid("6011000000000000001"));
  EXPECT_TRUE(luhn_valid("4222222222222"));
}

TEST(DetectSecret, Ibans) {
  expect_all({
      {"grouped", "GB82 WEST 1234 5698 7654 32", k(SecretKind::Iban)},
      {"compact", "DE89370400440532013000", k(SecretKind::Iban)},
      {"surrounded by line breaks", "\nFR14 2004 1010 0505 0001 3M02 606\n", k(SecretKind::Iban)},
      {"lower case", "gb82 west 1234 5698 7654 32", kNoSecret},
      {"wrong check pair", "GB83 WEST 1234 5698 7654 32", kNoSecret},
      {"in a sentence", "IBAN: GB82 WEST 1234 5698 7654 32", kNoSecret},
      {"too short compact", "GB82 WEST 1234 5", kNoSecret},
      // The pattern allows up to 44 characters, the compact form only 34.
      {"too long compact", "GB82 WEST 1234 5698 7654 3212 3456 7890 1234", kNoSecret},
  });
}

TEST(DetectSecret, EmptyAndBlankTextsAreNotSecrets) {
  expect_all({
      {"empty", "", kNoSecret},
      {"blanks", " \t\n\u00a0\u3000", kNoSecret},
      {"prose", "Meet me at 10:30 near the station.", kNoSecret},
  });
}

TEST(Luhn, KnownValuesAndBadInput) {
  EXPECT_TRUE(luhn_valid("4111111111111111"));
  EXPECT_TRUE(luhn_valid("79927398713"));
  EXPECT_FALSE(luhn_valid("79927398710"));
  EXPECT_FALSE(luhn_valid(""));
  EXPECT_FALSE(luhn_valid("4111 1111"));
}

TEST(IbanChecksum, KnownValuesAndBadInput) {
  EXPECT_TRUE(iban_checksum_valid("GB82WEST12345698765432"));
  EXPECT_TRUE(iban_checksum_valid("NL91ABNA0417164300"));
  EXPECT_FALSE(iban_checksum_valid("NL91ABNA0417164301"));
  EXPECT_FALSE(iban_checksum_valid("GB82WEST1234569876543a"));
  EXPECT_FALSE(iban_checksum_valid("GB8"));
}

TEST(ExceedsChars, CountsCharactersNotBytes) {
  const std::string five_two_byte = rep("\u00e9", 5);  // 10 bytes
  EXPECT_FALSE(exceeds_chars(five_two_byte, 5));
  EXPECT_TRUE(exceeds_chars(five_two_byte, 4));
  EXPECT_FALSE(exceeds_chars("", 0));
  EXPECT_TRUE(exceeds_chars("a", 0));
  EXPECT_FALSE(exceeds_chars("\U0001F600", 1));  // one character, four bytes
  EXPECT_FALSE(exceeds_chars("abc", UINT64_MAX));
}

}  // namespace
}  // namespace tavo
