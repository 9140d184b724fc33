/*
 * Checks the vault against fixed known answers and against its format rules. counting_root feeds
 * key derivation, keyed hashing and the files hash, so any change to a context string or to a hash
 * construction changes the expected hex. The other tests use fresh random keys to check seal and
 * open round trips, the length of each label, refusal of altered or foreign values, and how the
 * hashes relate.
 */
#include "core/vault.h"

#include <gtest/gtest.h>

#include <numeric>

namespace tavo {
namespace {

// A fixed root whose byte i is i, so the known answers are reproducible.
std::array<std::uint8_t, 32> counting_root() {
  std::array<std::uint8_t, 32> root;
  std::iota(root.begin(), root.end(), std::uint8_t{0});
  return root;
}

// Known answers computed with Debian's b3sum (--keyed, --derive-key) so that
// the values sealed by this build open in any other implementation.
TEST(Blake3, DerivedKeysMatchReferenceTool) {
  const VaultKeys keys = derive_vault_keys(counting_root());
  EXPECT_EQ(hash_hex(keys.cipher), "9f40386144b24ab1b8c525e9b61ac11ece534f80e55d7a8d464e32691d435b8c");
  EXPECT_EQ(hash_hex(keys.hash), "c013d120372ba654c82003f911e18ee735e675b8510a68b5508c91a3c702e4b1");
}

TEST(Blake3, KeyedAndPlainHashesMatchReferenceTool) {
  VaultKeys keys;
  // Only the hash subkey is set; keyed_hash and plain_hash never read the cipher key.
  keys.hash = counting_root();
  EXPECT_EQ(hash_hex(keyed_hash(keys, as_bytes("abc"))),
            "6da54495d8152f2bcba87bd7282df70901cdb66b4448ed5f4c7bd2852b8b5532");
  EXPECT_EQ(hash_hex(plain_hash(as_bytes("abc"))),
            "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
}

TEST(Blake3, FilesHashIsKeyedHashOfDerivedDigest) {
  VaultKeys keys;
  keys.hash = counting_root();
  // b3sum --derive-key "tavo 2026-12 file paths hash" over "\0a\0b".
  Hash32 digest{};
  const std::string hex = "184bb44185c5715511f363e2273e1a88d055e92a44c8531a843306399fd2671b";
  // Turns each pair of hex characters into one byte of the expected derive-key digest.
  for (std::size_t i = 0; i < 32; ++i) digest[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  EXPECT_EQ(files_hash(keys, {"a", "b"}), keyed_hash(keys, digest));
}

TEST(Vault, LabelsHaveTheirFixedLengths) {
  // Pins the length of each label; changing a label would stop values already sealed under it from
  // opening.
  const std::pair<FieldKind, std::size_t> kCases[] = {
      {FieldKind::ClipText, 14},      {FieldKind::ClipFiles, 15},      {FieldKind::ClipHtml, 14},
      {FieldKind::ClipRtf, 13},       {FieldKind::ClipSourceApp, 20},  {FieldKind::ClipSourceBundle, 23},
      {FieldKind::CollectionName, 20}, {FieldKind::Picture, 12},       {FieldKind::Thumbnail, 14},
      {FieldKind::AppIcon, 13},       {FieldKind::KeyCheck, 14},
  };
  for (const auto& [kind, len] : kCases) EXPECT_EQ(field_label(kind).size(), len) << field_label(kind);
  EXPECT_EQ(field_label(FieldKind::CollectionName), "tavo collection name");
}

TEST(Vault, SealingTwiceGivesDifferentValuesThatBothOpen) {
  const VaultKeys keys = fresh_keys();
  const Bytes a = seal(keys, FieldKind::ClipText, "hello");
  const Bytes b = seal(keys, FieldKind::ClipText, "hello");
  // The random nonce makes the two sealed values differ, yet both open to the same text.
  EXPECT_NE(a, b);
  ASSERT_EQ(a.size(), 5 + kSealOverhead);
  EXPECT_EQ(a[0], 0x01);
  EXPECT_EQ(open_sealed(keys, FieldKind::ClipText, a), Bytes({'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(open_sealed(keys, FieldKind::ClipText, b), Bytes({'h', 'e', 'l', 'l', 'o'}));
}

TEST(Vault, OpeningRefusesEveryAlteredOrForeignValue) {
  const VaultKeys keys = fresh_keys();
  const VaultKeys other = fresh_keys();
  const Bytes sealed = seal(keys, FieldKind::ClipText, "secret text");
  const Bytes empty_sealed = seal(keys, FieldKind::ClipText, "");
  // An empty plaintext seals to the overhead alone, 0+41 bytes.
  ASSERT_EQ(empty_sealed.size(), 41u);

  // The 41-byte value opens to empty bytes. An empty input and the 40-byte cut both fail the
  // well-formedness check before any decryption.
  EXPECT_EQ(open_sealed(keys, FieldKind::ClipText, empty_sealed), Bytes{});
  EXPECT_EQ(open_sealed(keys, FieldKind::ClipText, Bytes{}), std::nullopt);
  EXPECT_EQ(open_sealed(keys, FieldKind::ClipText, Bytes(empty_sealed.begin(), empty_sealed.end() - 1)),
            std::nullopt);  // 40 bytes
  Bytes v2 = sealed;
  // Any format byte other than 0x01 is refused even if the rest is intact.
  v2[0] = 0x02;
  EXPECT_EQ(open_sealed(keys, FieldKind::ClipText, v2), std::nullopt);
  EXPECT_EQ(open_sealed(keys, FieldKind::ClipSourceApp, sealed), std::nullopt);  // wrong kind
  EXPECT_EQ(open_sealed(other, FieldKind::ClipText, sealed), std::nullopt);      // wrong key
  // Flipping bit 4 of every byte after the format byte alters the nonce, the ciphertext or the
  // tag, and each such change fails the tag check.
  for (std::size_t i = 1; i < sealed.size(); ++i) {
    Bytes flipped = sealed;
    flipped[i] ^= 0x10;
    EXPECT_EQ(open_sealed(keys, FieldKind::ClipText, flipped), std::nullopt) << "byte " << i;
  }
}

TEST(Vault, HashRules) {
  const VaultKeys keys = fresh_keys();
  // The zero-byte separators keep a joined path apart from two paths, and the order of paths
  // changes the hash.
  EXPECT_NE(files_hash(keys, {"ab"}), files_hash(keys, {"a", "b"}));
  EXPECT_NE(files_hash(keys, {"a", "b"}), files_hash(keys, {"b", "a"}));
  EXPECT_EQ(text_hash(keys, "hello"), keyed_hash(keys, plain_hash(as_bytes("hello"))));
  EXPECT_EQ(content_hash(keys, as_bytes("hello")), text_hash(keys, "hello"));
  EXPECT_NE(text_hash(keys, "hello"), text_hash(fresh_keys(), "hello"));

  Hash32 h{};
  // 0x0A tests the leading zero and 0xFF tests both nibbles; the remaining zero bytes give "00".
  h[0] = 0x0A;
  h[1] = 0xFF;
  EXPECT_EQ(short_id(h), "0aff000000000000");
  EXPECT_EQ(hash_hex(h).size(), 64u);
}

}  // namespace
}  // namespace tavo
