/*
 * Tests the file pruning against a fixture state whose icon, picture and opened-pictures folders
 * sit in a temporary folder and whose clock stays at kNow until a test moves it. Each test seeds
 * files with put_file, back-dates some with set_mtime, runs prune_files, prune_folder or
 * remove_old_files, and compares the sorted names names_in lists afterwards. The prune_files tests
 * also seed clips through store and keep and entries in icon_memory, then check which entries
 * survive.
 */
#include "desktop/capture/pruning.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/capture/icon_files.h"
#include "desktop/capture/testing/state_fixture.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Sets the modification time of `path` itself (not of a link's target).
void set_mtime(const fs::path& path, std::int64_t ms, long extra_ns = 0) {
  // Access and modification time get the same value; only the modification time matters to
  // remove_old_files.
  timespec times[2];
  times[0].tv_sec = ms / 1000;
  // extra_ns places a file a fraction of a millisecond past a whole millisecond: kNow - 3'600'000
  // with extra_ns 1 is one nanosecond short of an hour old.
  times[0].tv_nsec = (ms % 1000) * 1'000'000 + extra_ns;
  times[1] = times[0];
  // AT_SYMLINK_NOFOLLOW lets the link case age the link itself while its target stays fresh.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class PruningTest : public test_support::StateFixture {
 protected:
  fs::path icons() { return state().icons_dir; }
  fs::path images() { return state().images_dir; }
  fs::path opened() { return state().opened_pictures_dir; }
  // Built with the fixture's keys_, the same keys the state holds as file_keys, so these names are
  // the ones prune_files computes.
  std::string icon(std::string_view bundle) { return icon_file_name(keys_, bundle); }
  void set_ignored(std::vector<std::string> apps) { state().config.lock()->capture.ignored_apps = std::move(apps); }
};

// With no clips and an empty ignore list no bundle is needed, so every icon file and every
// icon_memory entry goes, found or missing alike, and no picture, thumbnail or partial file
// matches a clip.
TEST_F(PruningTest, EmptyHistoryEmptiesTheFoldersAndForgetsEveryIcon) {
  set_ignored({});
  put_file(icons() / icon("com.example.app"));
  put_file(images() / (std::string(64, 'a') + ".png"));
  put_file(images() / (std::string(64, 'a') + ".thumb.png"));
  put_file(images() / "left.partial");
  // unlink fails on a directory, so this sub-folder outlives the pruning.
  fs::create_directories(images() / "folder");
  state().icon_memory.lock()->emplace("com.example.app", IconFound{{1, 2}});
  state().icon_memory.lock()->emplace("com.other", IconMissing{kNow});

  prune_files(state(), clock());

  EXPECT_EQ(names_in(icons()), Names{});
  EXPECT_EQ(names_in(images()), Names{"folder"}) << "a folder is never deleted";
  EXPECT_TRUE(state().icon_memory.lock()->empty());
}

// com.source is needed through a stored clip, com.ignored through the ignore list and
// com.secret.source through a memory-only secret clip; the test expects all three icon files kept.
TEST_F(PruningTest, KeepsEveryFileAClipOrIgnoredAppNamesAndRemovesTheRest) {
  set_ignored({"com.ignored"});
  Clip kept = picture_clip(1);
  kept.source_bundle = "com.source";
  store(kept);
  store(picture_clip(3));  // its picture file is missing; its thumbnail stays
  Clip secret = text_clip("ghp_secret");
  secret.source_bundle = "com.secret.source";
  keep(secret, SecretKind::GithubToken);

  const std::string one = hash_hex(kept.image->hash);
  const std::string two(64, '2');
  const std::string three = hash_hex(picture_clip(3).image->hash);
  // Only hash one's picture and thumbnail match a clip; hash two has no clip, and the .partial
  // names map to no picture name, so they go.
  for (const std::string& name : {one + ".png", one + ".thumb.png", two + ".png", two + ".thumb.png",
                                  one + ".partial", one + ".thumb.partial", three + ".thumb.png"}) {
    put_file(images() / name);
  }
  // The same bundle under other keys gives a different file name, which no needed bundle produces,
  // so it is deleted.
  const std::string under_other_keys = icon_file_name(testing::keys_from(9), "com.source");
  for (const std::string& name : {icon("com.source"), icon("com.ignored"), icon("com.secret.source"),
                                  icon("com.gone"), under_other_keys}) {
    put_file(icons() / name);
  }
  {
    auto memory = state().icon_memory.lock();
    memory->emplace("com.source", IconFound{{1}});
    memory->emplace("com.ignored", IconMissing{kNow});
    // com.gone is named by no clip and not ignored, so its memory entry is erased while the other
    // two stay.
    memory->emplace("com.gone", IconFound{{2}});
  }

  prune_files(state(), clock());

  Names images_left{one + ".png", one + ".thumb.png", three + ".thumb.png"};
  std::ranges::sort(images_left);
  EXPECT_EQ(names_in(images()), images_left);
  Names icons_left{icon("com.source"), icon("com.ignored"), icon("com.secret.source")};
  std::ranges::sort(icons_left);
  EXPECT_EQ(names_in(icons()), icons_left);
  auto memory = state().icon_memory.lock();
  EXPECT_EQ(memory->size(), 2u);
  EXPECT_TRUE(memory->contains("com.source"));
  EXPECT_TRUE(memory->contains("com.ignored"));
}

// The icons folder is removed and the images folder never made; prune_files lists nothing there
// and creates neither.
TEST_F(PruningTest, MissingFoldersAreSkipped) {
  fs::remove_all(icons());
  prune_files(state(), clock());
  EXPECT_FALSE(fs::exists(icons()));
  EXPECT_FALSE(fs::exists(images()));
}

// live carries the short id of a clip in the history and stays at a minute old; gone carries one
// no clip holds and goes at once; the partial files do not end in .png, so only age counts: one
// second old stays, an hour old goes.
TEST_F(PruningTest, OpenedPicturesKeepRecentCopiesOfPicturesStillInTheHistory) {
  store(picture_clip(1));
  const std::string live = "Tavo 2x2 " + short_id(picture_clip(1).image->hash) + ".png";
  const std::string gone = "Tavo 2x2 " + short_id(picture_clip(2).image->hash) + ".png";
  const std::string writing = ".123-456.partial";
  put_file(opened() / live);
  put_file(opened() / gone);
  put_file(opened() / writing);
  put_file(opened() / "old.partial");
  set_mtime(opened() / live, kNow - 60'000);
  set_mtime(opened() / gone, kNow - 60'000);
  set_mtime(opened() / writing, kNow - 1'000);
  set_mtime(opened() / "old.partial", kNow - 3'600'000);

  prune_files(state(), clock());
  Names left{live, writing};
  std::ranges::sort(left);
  EXPECT_EQ(names_in(opened()), left);

  // Now live and writing are an hour or more old, which remove_old_files treats as old.
  clock().advance(3'600'000);
  prune_files(state(), clock());
  EXPECT_EQ(names_in(opened()), Names{}) << "copies go once they are an hour old";
}

// A name is kept when its part before the first blank, less ".png", is a prefix of some wanted
// name: "abc" begins "abcdef.png", "abx" begins neither, ".PNG" fails the case-sensitive suffix,
// "Tavo" begins neither, and an empty first word (".png", " x.png") is a prefix of every name.
TEST_F(PruningTest, PruneFolderKeepsPngNamesWhoseFirstWordBeginsAWantedName) {
  struct Case {
    std::string name;
    bool kept;
  };
  const std::vector<Case> cases{
      {"abcdef.png", true},       {"abc.png", true},   {"abc def.png", true},  {"abc zzz yyy.png", true},
      {"abx.png", false},         {"abc.PNG", false},  {"abcdef", false},      {"abcdef.thumb", false},
      {"Tavo 2x2 abc.png", false}, {".png", true},     {" x.png", true},
  };
  for (const Case& c : cases) put_file(opened() / c.name);

  const std::vector<std::string> wanted{"abcdef.png", "0123.png"};
  prune_folder(opened(), wanted);

  const Names left = names_in(opened());
  for (const Case& c : cases) {
    EXPECT_EQ(std::ranges::find(left, c.name) != left.end(), c.kept) << c.name;
  }
}

// With no wanted names any_of is always false, so every entry goes, hidden ones included, and a
// folder that cannot be listed is left alone.
TEST_F(PruningTest, PruneFolderWithNoWantedNamesDeletesEveryFile) {
  for (const char* name : {"a.png", "b", "Tavo 1x1 abc.png", ".hidden"}) put_file(opened() / name);
  prune_folder(opened(), {});
  EXPECT_EQ(names_in(opened()), Names{});
  prune_folder(dir_ / "missing", {});  // nothing to list: nothing happens
}

TEST_F(PruningTest, RemoveOldFilesDeletesWhatIsAnHourOldOrMore) {
  struct Case {
    std::string name;
    std::int64_t mtime_ms;
    long extra_ns;
    bool kept;
  };
  // "almost" is 100 ms short of an hour; "almost-by-a-hair" reaches an age of exactly 3'600'000 ms
  // with nanoseconds beyond it, so it stays; "exactly" goes; "future" has modified_ms above now_ms
  // and stays.
  const std::vector<Case> cases{
      {"fresh", kNow, 0, true},
      {"almost", kNow - 3'599'900, 0, true},
      {"almost-by-a-hair", kNow - 3'600'000, 1, true},
      {"exactly", kNow - 3'600'000, 0, false},
      {"older", kNow - 86'400'000, 0, false},
      {"future", kNow + 86'400'000, 0, true},
  };
  for (const Case& c : cases) {
    put_file(opened() / c.name);
    set_mtime(opened() / c.name, c.mtime_ms, c.extra_ns);
  }
  // A link is judged by its own time, not its target's.
  put_file(dir_ / "target");
  // The link lives in the pruned folder, its target outside; unlink removes only the link.
  fs::create_symlink(dir_ / "target", opened() / "old-link");
  set_mtime(opened() / "old-link", kNow - 7'200'000);

  remove_old_files(opened(), kNow);

  const Names left = names_in(opened());
  for (const Case& c : cases) {
    EXPECT_EQ(std::ranges::find(left, c.name) != left.end(), c.kept) << c.name;
  }
  EXPECT_EQ(std::ranges::find(left, "old-link"), left.end());
  EXPECT_TRUE(fs::exists(dir_ / "target"));
}

}  // namespace
}  // namespace tavo
