/*
 * Tests seal_old_files against a temporary folder. Among a table of images-folder entries, only
 * plain PNG data under a 64-hex-digit name with a known ending must be converted. Among a set of
 * plain icons, only those of bundles the caller names must be converted. Converted files are read
 * back sealed with the same fixed keys, and a second run must find nothing. Missing folders must
 * give zero counts and create nothing.
 */
#include "desktop/app/setup_old_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "desktop/state/temp_dir_for_tests.h"
#include "desktop/capture/icon_files.h"
#include "desktop/capture/picture_files.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// The PNG signature followed by a few more bytes, so the data passes the plain-file check.
const std::string kPlainPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

VaultKeys test_keys() {
  // A fixed root makes the derived keys, and so the keyed names, the same on every run.
  std::array<std::uint8_t, 32> root{};
  root.fill(0x5A);
  return derive_vault_keys(root);
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  // With an error code, a missing folder gives an empty set instead of an exception.
  for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

// The keyed name of a plain file's 64-digit stem, with its ending.
std::string keyed_name(const VaultKeys& keys, std::string_view stem, std::string_view ending) {
  Hash32 h{};
  // Each pair of digits is parsed in base 16 here, separately from the code under test, to predict
  // the sealed name.
  for (std::size_t i = 0; i < 32; ++i) h[i] = static_cast<std::uint8_t>(std::stoi(std::string(stem.substr(2 * i, 2)), nullptr, 16));
  return hash_hex(keyed_hash(keys, h)) + std::string(ending);
}

TEST(SealOldFiles, OnlyPlainFilesWithAHashNameAreSealedUnderTheirKeyedName) {
  TempDir tmp;
  const fs::path images = tmp / "images";
  fs::create_directories(images);
  const VaultKeys keys = test_keys();
  const std::string lower(64, 'a');
  // Digits plus upper-case letters exercise the upper-case branch of the hex parsing.
  const std::string upper = "0123456789ABCDEF" + std::string(48, 'F');
  // A valid name whose content does not begin with the signature, as a sealed file's would not.
  const std::string sealed_stem(64, 'c');

  struct Entry {
    std::string name;
    std::string content;
    bool converted;
  };
  const std::vector<Entry> entries = {
      {lower + ".png", kPlainPng, true},
      {upper + ".thumb.png", kPlainPng, true},
      {sealed_stem + ".png", "\x01 already sealed", false},
      {std::string(63, 'a') + ".png", kPlainPng, false},       // stem too short
      {std::string(63, 'a') + "g.png", kPlainPng, false},      // not hexadecimal
      {std::string(64, 'b') + ".jpg", kPlainPng, false},       // other ending
      {lower + ".partial", kPlainPng, false},                  // a write left behind
      {"notes.txt", "text", false},
  };
  for (const auto& e : entries) write_file(images / e.name, e.content);
  // A folder with a valid picture name is listed but cannot be read as a file, so it must stay.
  fs::create_directories(images / (std::string(64, 'd') + ".png"));  // a folder: cannot be read

  const SealedOldFiles sealed = seal_old_files(images, tmp / "icons", keys, {});
  EXPECT_EQ(sealed, (SealedOldFiles{2, 0}));

  std::set<std::string> expected = {keyed_name(keys, lower, ".png"),
                                    keyed_name(keys, upper, ".thumb.png"), std::string(64, 'd') + ".png"};
  for (const auto& e : entries) {
    if (!e.converted) expected.insert(e.name);
  }
  EXPECT_EQ(names_in(images), expected);
  for (const auto& e : entries) {
    if (!e.converted) {
      // Unconverted files must also keep their exact content.
      EXPECT_EQ(read_file(images / e.name), e.content) << e.name;
    }
  }
  EXPECT_EQ(read_sealed_file(images / keyed_name(keys, lower, ".png"), keys, FieldKind::Picture),
            Bytes(kPlainPng.begin(), kPlainPng.end()));
  EXPECT_EQ(read_sealed_file(images / keyed_name(keys, upper, ".thumb.png"), keys, FieldKind::Thumbnail),
            Bytes(kPlainPng.begin(), kPlainPng.end()));

  // The next start finds nothing to do.
  EXPECT_EQ(seal_old_files(images, tmp / "icons", keys, {}), (SealedOldFiles{0, 0}));
  EXPECT_EQ(names_in(images), expected);
}

TEST(SealOldFiles, IconsAreSealedOnlyForBundlesTheHistoryNames) {
  TempDir tmp;
  const fs::path icons = tmp / "icons";
  fs::create_directories(icons);
  const VaultKeys keys = test_keys();
  write_file(icons / plain_icon_file_name("com.apple.Notes"), kPlainPng);
  write_file(icons / plain_icon_file_name("com.gone.App"), kPlainPng);

  // One listed bundle has a plain icon and the other has none. The plain icon of the unlisted
  // bundle must stay where it is.
  const SealedOldFiles sealed = seal_old_files(tmp / "images", icons, keys, {"com.apple.Notes", "com.none.Icon"});
  EXPECT_EQ(sealed, (SealedOldFiles{0, 1}));
  EXPECT_EQ(sealed.total(), 1u);
  EXPECT_EQ(names_in(icons), (std::set<std::string>{icon_file_name(keys, "com.apple.Notes"),
                                                    plain_icon_file_name("com.gone.App")}));
  EXPECT_EQ(read_sealed_file(icons / icon_file_name(keys, "com.apple.Notes"), keys, FieldKind::AppIcon),
            Bytes(kPlainPng.begin(), kPlainPng.end()));
}

TEST(SealOldFiles, MissingFoldersFindNothing) {
  TempDir tmp;
  EXPECT_EQ(seal_old_files(tmp / "images", tmp / "icons", test_keys(), {"com.apple.Notes"}), (SealedOldFiles{0, 0}));
  // The icons folder must not be created when no plain icon was found.
  EXPECT_FALSE(fs::exists(tmp / "icons"));
}

}  // namespace
}  // namespace tavo
