/*
 * Tests the picture file helpers and icon file names. Names are checked by their exact lengths, a
 * full save is read back under the right keys and kind and refused under any other, a second save
 * of the same hash leaves the first files alone, and failures report the system's message while
 * keeping files already written. The keys and hashes are built from a single repeated seed byte so
 * each test can make distinct ones cheaply.
 */
#include "desktop/capture/picture_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "desktop/state/temp_dir_for_tests.h"
#include "desktop/capture/icon_files.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Every byte of the root is the seed, so keys_of(1) and keys_of(9) derive different keys.
VaultKeys keys_of(std::uint8_t seed) {
  std::array<std::uint8_t, 32> root{};
  root.fill(seed);
  return derive_vault_keys(root);
}

// Filling with the seed gives each seed its own hash; the first byte is set the same for all.
Hash32 hash_of(std::uint8_t seed) {
  Hash32 h{};
  h.fill(seed);
  h[0] = 0xAB;
  return h;
}

// Two small byte strings with different lengths, so the file sizes below show which value each
// file holds.
const Bytes kPng = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3};
const Bytes kThumb = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 9};

TEST(PictureFiles, NamesFollowTheHashAndTheTemporaryNameReplacesTheLastExtension) {
  const Hash32 h = hash_of(0x01);
  const std::string hex = hash_hex(h);
  EXPECT_EQ(picture_file_name(h), hex + ".png");
  // 64 hex digits for a 32-byte hash plus ".png" is 68.
  EXPECT_EQ(picture_file_name(h).size(), 68u);
  EXPECT_EQ(thumbnail_name(hex), hex + ".thumb.png");
  // Both trailing ".png" suffixes are stripped before ".thumb.png" is added.
  EXPECT_EQ(thumbnail_name(hex + ".png.png"), hex + ".thumb.png");
  // 64 hex digits plus ".thumb.png" (10 characters) is 74.
  EXPECT_EQ(thumbnail_name(hex).size(), 74u);
  EXPECT_EQ(partial_path("d/" + hex + ".png"), fs::path("d/" + hex + ".partial"));
  EXPECT_EQ(partial_path("d/" + hex + ".thumb.png"), fs::path("d/" + hex + ".thumb.partial"));
  // 64 plus ".partial" (8) is 72; the thumbnail's 64 plus ".thumb.partial" (14) is 78.
  EXPECT_EQ(partial_path(hex + ".png").string().size(), 72u);
  EXPECT_EQ(partial_path(hex + ".thumb.png").string().size(), 78u);
}

TEST(PictureFiles, SavedPictureAndThumbnailAreSealedAndReadBackOnlyAsTheirOwnKind) {
  TempDir tmp;
  const fs::path images = tmp / "deep" / "images";  // parents are made too
  const VaultKeys keys = keys_of(1);
  const Hash32 h = hash_of(2);
  ASSERT_TRUE(save_picture_files(images, keys, h, kPng, ByteView(kThumb)).has_value());

  const fs::path picture = images / picture_file_name(h);
  const fs::path thumb = images / thumbnail_name(hash_hex(h));
  // Each file is its plaintext plus the fixed seal overhead, so nothing else is stored beside the
  // sealed value.
  EXPECT_EQ(fs::file_size(picture), kPng.size() + kSealOverhead);
  EXPECT_EQ(fs::file_size(thumb), kThumb.size() + kSealOverhead);
  // The renames left no temporary files behind.
  EXPECT_FALSE(fs::exists(partial_path(picture)));
  EXPECT_FALSE(fs::exists(partial_path(thumb)));
  EXPECT_EQ(read_file(picture).find("PNG"), std::string::npos);  // nothing in the clear

  EXPECT_EQ(read_picture(images, keys, h), kPng);
  EXPECT_EQ(read_sealed_file(thumb, keys, FieldKind::Thumbnail), kThumb);
  // The right keys with the wrong kind still fail to open.
  EXPECT_FALSE(read_sealed_file(picture, keys, FieldKind::Thumbnail).has_value());
  // Keys from another seed fail; a hash with no file fails the same way, as nothing.
  EXPECT_FALSE(read_picture(images, keys_of(9), h).has_value());
  EXPECT_FALSE(read_picture(images, keys, hash_of(3)).has_value());  // no such file

  std::string bytes = read_file(picture);
  // A changed first byte makes the sealed value fail to open instead of giving altered plaintext.
  bytes[0] = 0x02;  // another format
  write_file(picture, bytes);
  EXPECT_FALSE(read_picture(images, keys, h).has_value());
}

TEST(PictureFiles, AnExistingPictureIsNotWrittenAgainEvenWithoutItsThumbnail) {
  TempDir tmp;
  const VaultKeys keys = keys_of(1);
  const Hash32 h = hash_of(4);
  ASSERT_TRUE(save_picture_files(tmp.path(), keys, h, kPng, std::nullopt).has_value());
  const fs::path picture = tmp / picture_file_name(h);
  const std::string before = read_file(picture);
  EXPECT_FALSE(fs::exists(tmp / thumbnail_name(hash_hex(h))));  // saved without one

  // Different data and a thumbnail for the same hash: the existing picture makes the whole call a
  // no-op that still succeeds.
  ASSERT_TRUE(save_picture_files(tmp.path(), keys, h, Bytes{1, 2}, ByteView(kThumb)).has_value());
  EXPECT_EQ(read_file(picture), before);
  EXPECT_FALSE(fs::exists(tmp / thumbnail_name(hash_hex(h))));
}

TEST(PictureFiles, FailuresReportTheSystemTextAndKeepWhatIsInPlace) {
  TempDir tmp;
  const VaultKeys keys = keys_of(1);
  const Hash32 h = hash_of(5);

  write_file(tmp / "file", "x");
  // A regular file stands where a parent folder must go, so create_directories fails before
  // anything is written.
  auto no_folder = save_picture_files(tmp / "file" / "images", keys, h, kPng, std::nullopt);
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_EQ(no_folder.error().message, "Not a directory (os error 20)");

  // The thumbnail's temporary name is taken by a folder: its write fails
  // after the picture is in place.
  const fs::path images = tmp / "images";
  // Creating a folder at the thumbnail's temporary path makes the thumbnail's open fail.
  fs::create_directories(partial_path(images / thumbnail_name(hash_hex(h))));
  auto no_thumb = save_picture_files(images, keys, h, kPng, ByteView(kThumb));
  ASSERT_FALSE(no_thumb.has_value());
  EXPECT_EQ(no_thumb.error().message, "Is a directory (os error 21)");
  // The picture written before the failure can still be read back.
  EXPECT_EQ(read_picture(images, keys, h), kPng);
  EXPECT_FALSE(fs::exists(images / thumbnail_name(hash_hex(h))));
}

TEST(IconFiles, NameIsThirtyTwoHexDigitsOfTheKeyedHashAndDependsOnTheKeys) {
  const VaultKeys keys = keys_of(1);
  const std::string name = icon_file_name(keys, "com.apple.Safari");
  // 32 hex digits plus ".png" gives 36 characters.
  ASSERT_EQ(name.size(), 36u);
  EXPECT_TRUE(name.ends_with(".png"));
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 32u);
  // The name is the first 32 hex digits of the keyed hash of a prefixed application id.
  EXPECT_EQ(name, hash_hex(keyed_hash(keys, as_bytes("tavo-icon-v1:com.apple.Safari"))).substr(0, 32) + ".png");
  EXPECT_NE(name, icon_file_name(keys_of(2), "com.apple.Safari"));
  // The id is compared with its letter case, so a name differing only in case gives another file.
  EXPECT_NE(name, icon_file_name(keys, "com.apple.safari"));
  EXPECT_EQ(plain_icon_file_name("com.apple.Safari"),
            hash_hex(plain_hash(as_bytes("tavo-icon-v1:com.apple.Safari"))).substr(0, 32) + ".png");
}

}  // namespace
}  // namespace tavo
