/*
 * Exercises unpack_package and unpacked_bundle by writing packages built with make_package into a
 * temporary folder and unpacking them beside a folder "outside" that a package must never reach.
 * Each refusal case checks both the exact error text and that a snapshot of the surrounding folder
 * is unchanged, so a package that is refused only after writing outside still fails the test.
 * Accepted packages are checked for their contents, modes, hard links and links. Other tests cover
 * link chains, path length limits, entries already on disk, unreadable folders and names outside
 * ASCII.
 */
#include "desktop/updates/bundle_swap.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "desktop/state/temp_dir_for_tests.h"
#include "desktop/updates/testing/update_fixtures.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using test_support::make_package;
using test_support::PackageEntry;
using test_support::read_file;
using test_support::TempDir;

constexpr auto kFile = PackageEntry::kFile;
constexpr auto kFolder = PackageEntry::kFolder;
constexpr auto kSymlink = PackageEntry::kSymlink;
constexpr auto kHardLink = PackageEntry::kHardLink;

// Uses lstat, so a link's own mode is reported rather than its target's; it keeps the setuid,
// setgid and sticky bits and returns 0 when nothing stands at the path.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Unpacks into "unpacked" beside a folder "outside" that holds a file and
// a folder a package must not reach.
class Unpack : public ::testing::Test {
 protected:
  // Both folders are cleared and made again on every call, so each case in a loop starts from the
  // same state and leftovers from an earlier case cannot make a later one pass or fail.
  std::expected<UnpackedPackage, std::string> unpack(const std::vector<PackageEntry>& entries) {
    std::error_code ec;
    fs::remove_all(into_, ec);
    fs::remove_all(outside_, ec);
    fs::create_directories(into_);
    fs::create_directories(outside_ / "folder");
    std::ofstream(outside_ / "victim") << "secret";
    ::chmod((outside_ / "victim").c_str(), 0640);
    ::chmod((outside_ / "folder").c_str(), 0750);
    // The package is written into the same folder whose names outside_state lists, so it must
    // exist before the snapshot is taken, or it would count as a change.
    std::ofstream(package_, std::ios::binary) << make_package(entries);
    before_ = outside_state();
    return unpack_package(package_, into_);
  }

  // What a package must leave as it was: the names beside its folder, and
  // everything in "outside" (itself included) with its content, mode and
  // times.
  std::string outside_state() const {
    // A sorted set makes the snapshot independent of the order in which directories are listed.
    std::set<std::string> lines;
    for (const auto& entry : fs::directory_iterator(dir_.path())) lines.insert(entry.path().filename().string());
    lines.insert(describe(outside_));
    for (const auto& entry : fs::recursive_directory_iterator(outside_)) lines.insert(describe(entry.path()));
    std::string state;
    for (const auto& line : lines) state += line + "\n";
    return state;
  }
  static std::string describe(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return path.string() + " missing";
    // The change time is included as well as the modification time, so a chmod or chown through a
    // link shows up even when the content stays the same.
    std::string line = path.string() + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) +
                       "." + std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ctim.tv_sec) + "." +
                       std::to_string(st.st_ctim.tv_nsec);
    if (S_ISREG(st.st_mode)) line += " " + read_file(path);
    return line;
  }
  bool outside_untouched() const { return outside_state() == before_; }

  TempDir dir_;
  fs::path outside_ = dir_.path() / "outside";
  fs::path into_ = dir_.path() / "unpacked";
  fs::path package_ = dir_.path() / "package.tar";
  std::string before_;
};

TEST_F(Unpack, APackageCannotChangeAnythingOutsideItsFolder) {
  // An absolute path to the file a package must not reach, used as a link target.
  const std::string victim = (dir_.path() / "outside/victim").string();
  const struct {
    std::string name;
    std::vector<PackageEntry> entries;
  } cases[] = {
      // Linked to the link, the mode set on "h" would follow it.
      {"a hard link with data to a link to a file",
       {{.path = "l", .kind = kSymlink, .target = "../outside/victim"},
        {.path = "h", .kind = kHardLink, .data = "x", .target = "l", .mode = 04777}}},
      {"a hard link with data to a link to a folder",
       {{.path = "l", .kind = kSymlink, .target = "../outside/folder"},
        {.path = "h", .kind = kHardLink, .data = "x", .target = "l", .mode = 0777}}},
      // "a" is the package's folder, so "a/.." is the folder above it.
      {"a hard link to a link that climbs out through another link",
       {{.path = "a", .kind = kSymlink, .target = "."},
        {.path = "l", .kind = kSymlink, .target = "a/../outside/victim"},
        {.path = "h", .kind = kHardLink, .data = "x", .target = "l", .mode = 0777}}},
      {"a hard link to a file that a link replaced",
       {{.path = "f", .data = "mine"},
        {.path = "a", .kind = kSymlink, .target = "."},
        {.path = "f", .kind = kSymlink, .target = "a/../outside/victim"},
        {.path = "h", .kind = kHardLink, .data = "x", .target = "f", .mode = 0777}}},
      {"a hard link to a folder of the package",
       {{.path = "Tavo.app", .kind = kFolder}, {.path = "h", .kind = kHardLink, .target = "Tavo.app"}}},
      {"an absolute link", {{.path = "l", .kind = kSymlink, .target = victim}}},
      {"a link out of the package", {{.path = "Tavo.app/Contents/l", .kind = kSymlink, .target = "../../../outside"}}},
      {"a file written through a link",
       {{.path = "d", .kind = kSymlink, .target = "a/../outside"},
        {.path = "a", .kind = kSymlink, .target = "."},
        {.path = "d/victim", .data = "owned", .mode = 0777}}},
      // The file system follows "a" before it takes "..".
      {"a lone link that climbs out through another link",
       {{.path = "a", .kind = kSymlink, .target = "."},
        {.path = "l", .kind = kSymlink, .target = "a/../outside/victim"}}},
      {"a chain of links that climbs to the system's root",
       {{.path = "a", .kind = kSymlink, .target = "."},
        {.path = "b", .kind = kSymlink, .target = "a/.."},
        {.path = "c", .kind = kSymlink, .target = "b/.."},
        {.path = "d", .kind = kSymlink, .target = "c/.."},
        {.path = "e", .kind = kSymlink, .target = "d/.."},
        {.path = "f", .kind = kSymlink, .target = "e/.."},
        {.path = "g", .kind = kSymlink, .target = "f/.."},
        {.path = "etc", .kind = kSymlink, .target = "g/etc/passwd"}}},
      {"a link that climbs out through a link made after it",
       {{.path = "l", .kind = kSymlink, .target = "a/../outside/victim"},
        {.path = "a", .kind = kSymlink, .target = "."}}},
      // The folder's mode and time are set once all is unpacked, through
      // whatever then stands at its path.
      {"a folder replaced by a link that climbs out",
       {{.path = "l/./", .kind = kFolder, .mode = 06777},
        {.path = "x", .kind = kSymlink, .target = "."},
        {.path = "l", .kind = kSymlink, .target = "x/../outside"}}},
      {"a folder replaced by a link",
       {{.path = "l/./", .kind = kFolder, .mode = 06777}, {.path = "l", .kind = kSymlink, .target = "Tavo.app"}}},
      // On a case-insensitive volume "F" replaces "f", and "h" would be a
      // hard link to the link.
      {"a file replaced by a link named in other letter case",
       {{.path = "f", .data = "mine"},
        {.path = "F", .kind = kSymlink, .target = "Tavo.app"},
        {.path = "h", .kind = kHardLink, .data = "x", .target = "f", .mode = 0777}}},
      {"a FIFO", {{.path = "Tavo.app/pipe", .kind = PackageEntry::kFifo}}},
      {"a link in place of the package's folder", {{.path = ".", .kind = kSymlink, .target = "Tavo.app"}}},
      {"a file in place of the package's folder", {{.path = ".", .data = "x"}}},
  };
  // Each case unpacks afresh, and the snapshot is compared after every refusal.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto unpacked = unpack(c.entries);
    EXPECT_FALSE(unpacked);
    if (!unpacked) {
      EXPECT_TRUE(unpacked.error().starts_with("the update package could not be unpacked: ")) << unpacked.error();
    }
    EXPECT_EQ(outside_state(), before_);
    // The folder must still be a real folder and not a link; this catches the cases that put an
    // entry in place of ".".
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(into_)));
  }
}

// An application bundle holds links of its own, inside it, as frameworks do.
TEST_F(Unpack, LinksThatStayInsideThePackageAreKept) {
  // The trailing slash lets the entries below simply append names to this prefix.
  const std::string framework = "Tavo.app/Contents/Frameworks/Kit.framework/";
  // The Resources link climbs to Contents and goes down again with a "." in its path, so its
  // lowest point stays inside the bundle and the bundle is accepted.
  auto unpacked = unpack({
      {.path = framework + "Versions/A/Kit", .data = "code", .mode = 0755},
      {.path = framework + "Versions/Current", .kind = kSymlink, .target = "A"},
      {.path = framework + "Kit", .kind = kSymlink, .target = "Versions/Current/Kit"},
      {.path = "Tavo.app/Contents/Resources", .kind = kSymlink, .target = "../Contents/./Frameworks/Kit.framework"},
      {.path = "Tavo.app/Contents/MacOS/tavo", .data = "main", .mode = 0755},
      {.path = "Tavo.app/Contents/MacOS/helper", .kind = kHardLink, .target = "Tavo.app/Contents/MacOS/tavo"},
  });
  ASSERT_TRUE(unpacked) << unpacked.error();
  EXPECT_EQ(fs::read_symlink(into_ / framework / "Kit"), "Versions/Current/Kit");
  EXPECT_EQ(read_file(into_ / framework / "Kit"), "code");
  // Reading this path follows two links, Resources and then Kit, and then the Current link inside
  // the framework.
  EXPECT_EQ(read_file(into_ / "Tavo.app/Contents/Resources/Kit"), "code");
  EXPECT_EQ(mode_of(into_ / framework / "Versions/A/Kit"), 0755);
  // The hard link entry names its target by its path in the package; the unpacking must rebase it
  // onto the folder so that both names share one file.
  EXPECT_TRUE(fs::equivalent(into_ / "Tavo.app/Contents/MacOS/helper", into_ / "Tavo.app/Contents/MacOS/tavo"));
  EXPECT_TRUE(outside_untouched());
  auto bundle = unpacked_bundle(*unpacked);
  ASSERT_TRUE(bundle) << bundle.error();
  EXPECT_EQ(*bundle, into_ / "Tavo.app");
}

// Installed, the bundle lies in the Applications folder: a link that leaves
// it, even for a place of the package, would lead beside it there.
TEST_F(Unpack, ABundleWithALinkOutOfItIsRefused) {
  const struct {
    std::string name;
    std::vector<PackageEntry> entries;
  } cases[] = {
      {"a link to the package's folder",
       {{.path = "sibling", .data = "x"},
        {.path = "Tavo.app/Contents/Resources/l", .kind = kSymlink, .target = "../../../sibling"}}},
      {"a link out through another link",
       {{.path = "sibling", .data = "x"},
        {.path = "Tavo.app/Contents/up", .kind = kSymlink, .target = ".."},
        {.path = "Tavo.app/Contents/l", .kind = kSymlink, .target = "up/../sibling"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto unpacked = unpack(c.entries);
    // Both packages unpack, since their links stay inside the package's folder; only
    // unpacked_bundle refuses them, because the links leave the bundle.
    ASSERT_TRUE(unpacked) << unpacked.error();
    auto bundle = unpacked_bundle(*unpacked);
    ASSERT_FALSE(bundle);
    EXPECT_EQ(bundle.error(), "the update package could not be unpacked: a symbolic link leads out of the application");
  }
}

// Links are followed as the system follows them: a chain of 32 is
// resolved, a longer one or a loop is refused for what it is, and none of
// them can keep the unpacking going.
TEST_F(Unpack, LinkChainsAreFollowedUpToTheSystemsLimit) {
  // Builds l1 → l2 → … → ln → end, so reading l1 follows n links. The first link counts as one of
  // them, leaving 31 further ones, so a chain of 32 fits and a chain of 33 is refused.
  const auto chain = [](int links) {
    std::vector<PackageEntry> entries{{.path = "Tavo.app/end", .data = "x"}};
    for (int at = 1; at <= links; ++at) {
      const std::string next = at == links ? "end" : "l" + std::to_string(at + 1);
      entries.push_back({.path = "Tavo.app/l" + std::to_string(at), .kind = kSymlink, .target = next});
    }
    return entries;
  };
  const std::string loop = "the update package could not be unpacked: symbolic links lead in a loop";
  const struct {
    std::string name;
    std::vector<PackageEntry> entries;
    std::string error;  // empty: unpacked
  } cases[] = {
      {"a chain of 32 links", chain(32), ""},
      {"a chain of 33 links", chain(33),
       "the update package could not be unpacked: a symbolic link passes through more than 32 links"},
      {"a link to itself", {{.path = "a", .kind = kSymlink, .target = "a"}}, loop},
      {"two links to each other",
       {{.path = "a", .kind = kSymlink, .target = "b"}, {.path = "b", .kind = kSymlink, .target = "a"}},
       loop},
      {"a link into a loop through a folder",
       {{.path = "x", .kind = kSymlink, .target = "d/a/y"},
        {.path = "d/a", .kind = kSymlink, .target = "../d/b"},
        {.path = "d/b", .kind = kSymlink, .target = "./a"}},
       loop},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The unpacking runs on its own thread so that the wait below can bound it.
    auto done = std::async(std::launch::async, [&] { return unpack(c.entries); });
    // A walk that never ends must fail the test, not hang it.
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "the unpacking did not end";
      // The process is aborted rather than returning, because the future's destructor would
      // otherwise block forever on the unfinished thread.
      std::abort();
    }
    auto unpacked = done.get();
    if (c.error.empty()) {
      ASSERT_TRUE(unpacked) << unpacked.error();
      // Reading l1 goes through the whole chain down to "end".
      EXPECT_EQ(read_file(into_ / "Tavo.app/l1"), "x");
    } else {
      ASSERT_FALSE(unpacked);
      EXPECT_EQ(unpacked.error(), c.error);
    }
  }
}

// A path the system could not open is refused for its length, before any
// of it is written.
TEST_F(Unpack, PathsLongerThanTheSystemsLimitAreRefused) {
  // Returns "d/" repeated `folders` times, so 2,000 folders plus "f" make 4,001 bytes, well past
  // the limit.
  const auto nested = [](int folders) {
    std::string path;
    for (int at = 0; at < folders; ++at) path += "d/";
    return path;
  };
  // 8 + 9 * 102 + 98 = 1,024 bytes.
  std::string longest = "Tavo.app";
  for (int at = 0; at < 9; ++at) longest += "/" + std::string(101, 'n');
  longest += "/" + std::string(97, 'f');
  ASSERT_EQ(longest.size(), 1024u);
  auto unpacked =
      unpack({{.path = longest, .data = "x"}, {.path = "Tavo.app/l", .kind = kSymlink, .target = longest.substr(9)}});
  ASSERT_TRUE(unpacked) << unpacked.error();
  EXPECT_EQ(read_file(into_ / "Tavo.app/l"), "x");

  const std::string too_long =
      "the update package could not be unpacked: a path in the package is longer than 1,024 bytes";
  const struct {
    std::string name;
    std::vector<PackageEntry> entries;
  } cases[] = {
      {"a file's path", {{.path = longest + "x", .data = "x"}}},
      {"a link's target", {{.path = "l", .kind = kSymlink, .target = std::string(1025, 'a')}}},
      {"a hard link's target",
       {{.path = "f", .data = "x"}, {.path = "h", .kind = kHardLink, .target = "./" + std::string(1023, '/') + "f"}}},
      {"2,000 nested folders", {{.path = nested(2000) + "f", .data = "x"}}},
      {"4,000 nested folders", {{.path = nested(4000), .kind = kFolder}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reassigning the expected from the first unpacking reuses the variable for every case.
    unpacked = unpack(c.entries);
    ASSERT_FALSE(unpacked);
    EXPECT_EQ(unpacked.error(), too_long);
    // Only the hard link's file was there before it.
    for (const auto& entry : fs::directory_iterator(into_)) EXPECT_EQ(entry.path().filename(), "f");
  }
}

// Unpacking writes only where nothing stands yet, even in a folder it did
// not make empty itself.
TEST_F(Unpack, NothingAlreadyThereIsReplaced) {
  // The file is made here directly because unpack() would clear the folder first.
  fs::create_directories(into_);
  std::ofstream(into_ / "x") << "kept";
  std::ofstream(package_, std::ios::binary) << make_package({{.path = "x", .kind = kSymlink, .target = "Tavo.app"}});
  // The in-memory record is empty here; it is the lstat of the path on disk that finds "x" and
  // refuses the link.
  auto unpacked = unpack_package(package_, into_);
  ASSERT_FALSE(unpacked);
  EXPECT_EQ(unpacked.error(), "the update package could not be unpacked: an entry takes the place of an earlier one");
  EXPECT_FALSE(fs::is_symlink(into_ / "x"));
  EXPECT_EQ(read_file(into_ / "x"), "kept");
}

// Drops, for this thread, the rights that let root read any folder.
class WithoutReadingRights {
 public:
  // capget with version 3 fills two data words. The DAC override and read-search capabilities both
  // lie below 32, so only the first word's effective set is lowered.
  WithoutReadingRights() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    dropped_ = ::syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~WithoutReadingRights() {
    // The saved sets are restored only when they were changed, so the thread gets back exactly
    // what it had.
    if (dropped_) ::syscall(SYS_capset, &header_, saved_);
  }
  // A process that is not root is taken as already lacking these rights, so the test can run
  // unprivileged.
  bool dropped() const { return dropped_ || ::geteuid() != 0; }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool dropped_ = false;
};

// A package whose folders cannot be read after unpacking cannot be judged,
// and says so.
TEST_F(Unpack, AFolderThatCannotBeReadRefusesThePackageForThatReason) {
  std::expected<UnpackedPackage, std::string> unpacked;
  {
    WithoutReadingRights rights;
    ASSERT_TRUE(rights.dropped());
    // The folder entry comes after its file, so "f" is written while the folder is still open. The
    // 0300 mode, with write and search but no read, then lets the later read of the package fail
    // with EACCES.
    unpacked = unpack({{.path = "Tavo.app/Contents/locked/f", .data = "x"},
                       {.path = "Tavo.app/Contents/locked", .kind = kFolder, .mode = 0300}});
  }
  ::chmod((into_ / "Tavo.app/Contents/locked").c_str(), 0755);
  ASSERT_FALSE(unpacked);
  EXPECT_EQ(unpacked.error(),
            "the update package could not be unpacked: a folder of the package could not be read: Permission denied "
            "(os error 13)");
}

// Names are UTF-8 in a pax package, as macOS writes it, whatever the
// program's locale; other spellings of a name are still the same name.
TEST_F(Unpack, NamesOutsideAsciiAreKeptAndStillComparedAsTheVolumeDoes) {
  // A precomposed é, so this name is not ASCII and goes through the ICU folding path.
  const std::string cafe = "Tavo.app/Contents/Resources/caf\u00e9.txt";
  auto unpacked = unpack({
      {.path = cafe, .data = "cr\u00e8me"},
      {.path = "Tavo.app/Contents/Resources/\u65e5\u672c\u8a9e", .kind = kSymlink, .target = "caf\u00e9.txt"},
      {.path = "Tavo.app/Contents/Resources/h\u00e9", .kind = kHardLink, .target = cafe},
  });
  ASSERT_TRUE(unpacked) << unpacked.error();
  EXPECT_EQ(read_file(into_ / cafe), "cr\u00e8me");
  EXPECT_EQ(read_file(into_ / "Tavo.app/Contents/Resources/\u65e5\u672c\u8a9e"), "cr\u00e8me");
  // The hard link's name and its target are both outside ASCII, which shows that they reached the
  // disk unchanged and can be looked up by their UTF-8 spelling.
  EXPECT_TRUE(fs::equivalent(into_ / cafe, into_ / "Tavo.app/Contents/Resources/h\u00e9"));
  EXPECT_TRUE(unpacked_bundle(*unpacked));

  // Each pair folds to the same key: decomposition gives "e" plus a combining accent, and case
  // folding lowers É and T.
  const struct {
    std::string name;
    std::string first, second;
  } spellings[] = {
      {"composed and decomposed", "caf\u00e9", "cafe\u0301"},
      {"upper and lower case", "\u00c9t\u00e9", "\u00e9T\u00c9"},
      {"upper case decomposed", "\u00e9", "E\u0301"},
  };
  for (const auto& s : spellings) {
    SCOPED_TRACE(s.name);
    // The second entry is a link leading out of the package; the refusal must come from the name
    // clash, before any link is judged.
    unpacked = unpack({{.path = "Tavo.app/" + s.first, .data = "mine"},
                       {.path = "Tavo.app/" + s.second, .kind = kSymlink, .target = "../outside"}});
    ASSERT_FALSE(unpacked);
    EXPECT_EQ(unpacked.error(), "the update package could not be unpacked: an entry takes the place of an earlier one");
  }
}

}  // namespace
}  // namespace tavo
