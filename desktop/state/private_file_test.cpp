/*
 * Tests drive write_private_file inside a fresh TempDir for each test. They check how the
 * temporary name is derived, that the result is owner-only, that the target is replaced by a
 * rename, that stale and failed temporary files are removed, and which errors come back as
 * IoError.
 */
#include "desktop/state/private_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "desktop/state/temp_dir_for_tests.h"

namespace tavo {
namespace {

using test_support::TempDir;
using test_support::read_file;
using test_support::write_file;
namespace fs = std::filesystem;

// Keeps the permission bits only; 07777 masks out the file-type bits. The stat result is not
// checked, so a missing file reads as mode 0 from the zeroed struct.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(PrivateTempPath, ReplacesOnlyTheLastExtension) {
  EXPECT_EQ(private_temp_path("/d/config.json"), fs::path("/d/config.partial"));
  // Only the last extension is replaced, and a name without one gains ".partial".
  EXPECT_EQ(private_temp_path("/d/a.b.c"), fs::path("/d/a.b.partial"));
  EXPECT_EQ(private_temp_path("/d/plain"), fs::path("/d/plain.partial"));
}

TEST(WritePrivateFile, ReplacesTheTargetWithAnOwnerOnlyFile) {
  TempDir dir;
  const fs::path target = dir / "config.json";
  // The old file is made 0644 first, so the 0600 checked below must come from the create, not from
  // the old file.
  write_file(target, "old contents");
  ::chmod(target.c_str(), 0644);
  // A second name for the old file shows it is replaced, not rewritten in
  // place: a reader holding the old file never sees a half-written one.
  fs::create_hard_link(target, dir / "old-link");

  ASSERT_TRUE(write_private_file(target, std::string_view("new contents")));
  EXPECT_EQ(read_file(target), "new contents");
  EXPECT_EQ(mode_of(target), 0600u);
  // The hard link still holds the old bytes, so the target name now refers to a different file.
  EXPECT_EQ(read_file(dir / "old-link"), "old contents");
  EXPECT_FALSE(fs::exists(dir / "config.partial"));
}

TEST(WritePrivateFile, RemovesATemporaryFileLeftByACrash) {
  TempDir dir;
  // If this leftover were not unlinked first, the create-new (O_EXCL) open of the temporary name
  // would fail.
  write_file(dir / "config.partial", "stale half");
  ASSERT_TRUE(write_private_file(dir / "config.json", std::string_view("{}")));
  EXPECT_EQ(read_file(dir / "config.json"), "{}");
  EXPECT_FALSE(fs::exists(dir / "config.partial"));
}

TEST(WritePrivateFile, AFailedRenameLeavesTheTargetAndNoTemporaryFile) {
  TempDir dir;
  const fs::path target = dir / "config.json";
  // The target is a non-empty directory, so renaming a file over it fails with EISDIR. The error
  // path then unlinks the temporary file.
  fs::create_directories(target / "inside");  // a folder cannot be replaced by a file
  const auto result = write_private_file(target, std::string_view("{}"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, EISDIR);
  // The expected message is the system's error text followed by the error number in parentheses.
  EXPECT_EQ(result.error().message, "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  EXPECT_FALSE(fs::exists(dir / "config.partial"));
}

TEST(WritePrivateFile, AFolderThatCannotHoldFilesIsAnError) {
  TempDir dir;
  write_file(dir / "file", "x");
  // The parent is a plain file, so opening the temporary file fails with ENOTDIR before any byte
  // is written.
  const auto result = write_private_file(dir / "file" / "config.json", std::string_view("{}"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Not a directory (os error 20)");
}

}  // namespace
}  // namespace tavo
