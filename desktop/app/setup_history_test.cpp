/*
 * Tests set_aside_history, which moves a history's database files and its picture and icon folders
 * into a new folder named "unreadable-" plus a number, in the same data folder. make_history fills
 * a temporary folder, and each test checks which names end up where. Parts that exist are moved
 * and missing ones skipped. A failed move is undone in move order and the new folder removed. An
 * existing folder with the same number stops the call before anything moves.
 */
#include "desktop/app/setup_history.h"

#include <gtest/gtest.h>

#include <set>

#include "desktop/state/temp_dir_for_tests.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Every part make_history creates; after a move is undone, the data folder must hold exactly these
// again.
const std::vector<std::string> kAll = {"tavo.db", "tavo.db-wal", "tavo.db-shm", "images", "icons"};

void make_history(const fs::path& data) {
  // Each file holds its own name, so a moved file's content shows where it came from.
  for (const auto& name : {"tavo.db", "tavo.db-wal", "tavo.db-shm"}) write_file(data / name, name);
  for (const auto& name : {"images", "icons"}) {
    fs::create_directories(data / name);
    write_file(data / name / "f", name);
  }
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  // Only the top level is listed, so the "f" files inside the folders are not counted.
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

TEST(SetAsideHistory, MovesEveryPartThatExistsIntoANewNumberedFolder) {
  TempDir tmp;
  make_history(tmp.path());
  fs::remove(tmp / "tavo.db-shm");  // a part that is missing is skipped
  write_file(tmp / "config.json", "{}");

  auto aside = set_aside_history(tmp.path(), 1234);
  ASSERT_TRUE(aside.has_value()) << aside.error().message;
  EXPECT_EQ(*aside, tmp / "unreadable-1234");
  EXPECT_EQ(names_in(*aside), (std::set<std::string>{"tavo.db", "tavo.db-wal", "images", "icons"}));
  EXPECT_EQ(read_file(*aside / "images" / "f"), "images");
  EXPECT_EQ(names_in(tmp.path()), (std::set<std::string>{"config.json", "unreadable-1234"}));
}

TEST(SetAsideHistory, AFailedMoveIsUndoneAndTheEmptyFolderRemoved) {
  TempDir tmp;
  make_history(tmp.path());
  std::vector<std::pair<fs::path, fs::path>> calls;
  const RenameEntry images_fail = [&](const fs::path& from, const fs::path& to) {
    calls.emplace_back(from, to);
    // Only the move into the aside folder fails, because its destination's parent is
    // "unreadable-99" and not the temporary folder.
    if (from.filename() == "images" && to.parent_path().filename() != tmp.path().filename()) {
      return std::make_error_code(std::errc::device_or_resource_busy);
    }
    return rename_entry(from, to);
  };

  auto aside = set_aside_history(tmp.path(), 99, images_fail);
  ASSERT_FALSE(aside.has_value());
  EXPECT_EQ(aside.error().message, "Device or resource busy (os error 16)");
  // Everything is back where it was, and no aside folder is left.
  EXPECT_EQ(names_in(tmp.path()), (std::set<std::string>(kAll.begin(), kAll.end())));
  EXPECT_EQ(read_file(tmp / "tavo.db"), "tavo.db");
  // Moved back in the order they were moved.
  const fs::path a = tmp / "unreadable-99";
  // The forward moves go as far as the failing images move, and icons is never tried. The three
  // moved files then go back in the order they went, and images is not among them since it never
  // moved.
  const std::vector<std::pair<fs::path, fs::path>> expected = {
      {tmp / "tavo.db", a / "tavo.db"},         {tmp / "tavo.db-wal", a / "tavo.db-wal"},
      {tmp / "tavo.db-shm", a / "tavo.db-shm"}, {tmp / "images", a / "images"},
      {a / "tavo.db", tmp / "tavo.db"},         {a / "tavo.db-wal", tmp / "tavo.db-wal"},
      {a / "tavo.db-shm", tmp / "tavo.db-shm"},
  };
  EXPECT_EQ(calls, expected);
}

TEST(SetAsideHistory, AnExistingFolderOfThatNumberMovesNothing) {
  TempDir tmp;
  make_history(tmp.path());
  fs::create_directories(tmp / "unreadable-7");
  auto aside = set_aside_history(tmp.path(), 7);
  ASSERT_FALSE(aside.has_value());
  EXPECT_EQ(aside.error().message, "File exists (os error 17)");
  // The folder that was already there is left empty, as it was.
  EXPECT_TRUE(fs::is_empty(tmp / "unreadable-7"));
  EXPECT_TRUE(fs::exists(tmp / "tavo.db"));
}

}  // namespace
}  // namespace tavo
