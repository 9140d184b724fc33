/*
 * Tests the minisign parsers and checks against keys and signatures made by the test fixtures, and
 * parse_manifest on nested and flat manifests. The cases cover both algorithms, an empty file, a
 * foreign or forged key, an altered trusted comment, malformed inputs and manifests that must be
 * refused.
 */
#include "desktop/updates/minisign.h"

#include <gtest/gtest.h>

#include "desktop/state/build_settings.h"
#include "desktop/state/temp_dir_for_tests.h"
#include "desktop/updates/manifest.h"
#include "desktop/updates/testing/update_fixtures.h"

namespace tavo {
namespace {

using test_support::signed_for;
using test_support::TempDir;
using test_support::TestSigningKey;
using test_support::to_base64;
using test_support::write_file;

TEST(Minisign, PlainAndPrehashedSignaturesOfTheKeyVerify) {
  const TestSigningKey key;
  const auto parsed_key = parse_minisign_key(key.pubkey_setting());
  ASSERT_TRUE(parsed_key);
  TempDir dir;
  write_file(dir / "package", "the package's bytes");
  write_file(dir / "empty", "");
  // Four combinations: each algorithm with a non-empty and an empty file. Each one is signed for
  // "1.4.0", so the trusted comment and the version check run every time.
  for (const bool prehashed : {true, false}) {
    for (const std::string name : {"package", "empty"}) {
      const std::string content = name == "package" ? "the package's bytes" : "";
      const auto sig = parse_minisign_signature(key.signature(content, signed_for("1.4.0"), prehashed));
      ASSERT_TRUE(sig);
      EXPECT_EQ(sig->prehashed, prehashed);
      EXPECT_TRUE(verify_trusted_comment(*parsed_key, *sig));
      EXPECT_EQ(signed_version(*sig), "1.4.0");
      EXPECT_TRUE(verify_file(*parsed_key, *sig, dir / name)) << name << prehashed;
      // One byte more and it no longer matches.
      write_file(dir / "changed", content + "!");
      EXPECT_EQ(verify_file(*parsed_key, *sig, dir / "changed").error(), kBadFileSignature);
    }
  }
}

TEST(Minisign, AnotherKeyOrAnAlteredTrustedCommentIsRefused) {
  const TestSigningKey key;
  const TestSigningKey other;
  const auto parsed_key = parse_minisign_key(key.pubkey_setting());
  ASSERT_TRUE(parsed_key);
  // A key of the same kind but a different pair, so its key id differs from `key`'s.
  const auto foreign = parse_minisign_signature(other.signature("x", signed_for("1.4.0")));
  ASSERT_TRUE(foreign);
  EXPECT_EQ(verify_trusted_comment(*parsed_key, *foreign).error(), kWrongKey);

  // The same key id with another key's signature.
  auto forged = *foreign;
  // With the ids equal, the check reaches the global signature, which fails under `key`'s public
  // key.
  forged.key_id = parsed_key->key_id;
  EXPECT_EQ(verify_trusted_comment(*parsed_key, forged).error(), kBadGlobalSignature);

  // Replacing the trusted comment of a genuine signature must break the global signature.
  auto altered = *parse_minisign_signature(key.signature("x", signed_for("1.4.0")));
  altered.trusted_comment = signed_for("9.9.9");
  EXPECT_EQ(verify_trusted_comment(*parsed_key, altered).error(), kBadGlobalSignature);
}

TEST(Minisign, MalformedKeysAndSignaturesAreRefused) {
  // Refused in turn: empty text, invalid Base64, a file of one line, and a two-line file whose key
  // line decodes to 10 bytes instead of 42.
  for (const std::string& bad : {std::string(""), std::string("not base64!"), to_base64("one line only"),
                                 to_base64("untrusted comment: k\n" + to_base64("Ed12345678") + "\n")}) {
    EXPECT_EQ(parse_minisign_key(bad).error(), kBadPublicKey) << bad;
  }
  // The last case passes the size checks (74 and 64 bytes) but starts with "x", so it fails on the
  // algorithm; EXPECT_FALSE only asks that it fails.
  for (const std::string& bad : {std::string(""), std::string("@@@"), to_base64("untrusted comment: a\nAAAA\n"),
                                 to_base64("untrusted comment: a\n" + to_base64(std::string(74, 'x')) +
                                           "\ntrusted comment: t\n" + to_base64(std::string(64, 'g')) + "\n")}) {
    EXPECT_FALSE(parse_minisign_signature(bad)) << bad;
  }
  // "Ex" followed by 72 bytes has the right length and first byte, so the failure is specifically
  // the unknown-algorithm text.
  EXPECT_EQ(parse_minisign_signature(to_base64("untrusted comment: a\n" + to_base64("Ex" + std::string(72, 'x')) +
                                                "\ntrusted comment: t\n" + to_base64(std::string(64, 'g')) + "\n"))
                .error(),
            kUnknownAlgorithm);
}

// Whatever updater_public_key() returns must parse as a key.
TEST(Minisign, TheBuildsPublicKeyParses) {
  EXPECT_TRUE(parse_minisign_key(updater_public_key()));
}

TEST(Manifest, PlatformsOrFlatFormNameThePackage) {
  auto nested = parse_manifest(
      R"({"version":"1.4.0","notes":"N","pub_date":"x","platforms":{"darwin-x86_64":{"url":"https://u/p","signature":"s"},"linux-x86_64":{"url":"https://u/l","signature":"t"}}})",
      "darwin-x86_64");
  ASSERT_TRUE(nested) << nested.error();
  EXPECT_EQ(*nested, (UpdateManifest{"1.4.0", "N", "https://u/p", "s"}));
  // A null "notes" parses as no notes, and url and signature are read beside "version".
  auto flat = parse_manifest(R"({"version":"1.4.0","notes":null,"url":"https://u/p","signature":"s"})", "darwin-x86_64");
  ASSERT_TRUE(flat);
  EXPECT_EQ(*flat, (UpdateManifest{"1.4.0", std::nullopt, "https://u/p", "s"}));

  const struct {
    const char* text;
    const char* error;
  } bad[] = {
      {"[]", "the update manifest is not a JSON object"},
      {R"({"notes":"x"})", "the update manifest has no version"},
      {R"({"version":"v1.4.0","url":"u","signature":"s"})", "the update manifest's version is not a semantic version"},
      {R"({"version":"1.4.0","platforms":{"darwin-aarch64":{}}})", "the update manifest has no package for darwin-x86_64"},
      {R"({"version":"1.4.0","url":"u"})", "the update manifest has no signature"},
      {R"({"version":"1.4.0","notes":3,"url":"u","signature":"s"})", "the update manifest's notes are not a text"},
  };
  for (const auto& c : bad) EXPECT_EQ(parse_manifest(c.text, "darwin-x86_64").error(), c.error) << c.text;
  // A manifest that repeats a key must be refused; this rests on parse_strict_json.
  EXPECT_FALSE(parse_manifest(R"({"version":"1.4.0","version":"9.0.0","url":"u","signature":"s"})", "darwin-x86_64"));
}

}  // namespace
}  // namespace tavo
