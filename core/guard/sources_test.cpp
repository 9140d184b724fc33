/*
 * Checks the paste guard's source and terminal lists through their public functions only: the
 * catalogue's row counts per kind, its lower-case ids and end rows, the prefix rule bounded by a
 * full stop with ASCII case folding, the order in which user removals, additions and the catalogue
 * are consulted, the terminal list's own cases, and how executable names are told from bundle
 * identifiers. Each test builds its own inputs.
 */
#include "core/guard/sources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

namespace tavo {
namespace {

TEST(SourceCatalogue, HoldsTheRowsInOrder) {
  // Indexed by the enum's numeric value, so counts land in Browser, Mail, Chat, Document order; 51
  // + 19 + 26 + 3 = 99, the catalogue's size.
  std::array<int, 4> per_kind{};
  for (const SourceRow& row : source_catalogue()) {
    ++per_kind[static_cast<std::size_t>(row.kind)];
    // The cast to unsigned char keeps isupper defined for bytes above 127; rows must already be
    // lower-case because only the looked-up identifier is folded.
    EXPECT_TRUE(std::none_of(row.id.begin(), row.id.end(), [](char ch) { return std::isupper(static_cast<unsigned char>(ch)); }))
        << row.id;
  }
  EXPECT_EQ(per_kind, (std::array<int, 4>{51, 19, 26, 3}));
  EXPECT_EQ(source_catalogue().front().id, "com.apple.safari");
  // An executable row ends the list: Windows rows stay in the shared data.
  EXPECT_EQ(source_catalogue().back().id, "notepad.exe");
  EXPECT_EQ(source_kind_name(SourceKind::Browser), "browser");
  EXPECT_EQ(source_kind_name(SourceKind::Document), "document");
  EXPECT_EQ(terminal_list().front(), "com.apple.terminal");
  EXPECT_EQ(terminal_list().back(), "windows-run-dialog");
}

TEST(SourceListed, MatchesCatalogueByPrefixIgnoringCase) {
  const SourceChoices none;
  EXPECT_TRUE(source_listed("com.apple.Safari", none));
  EXPECT_TRUE(source_listed("COM.APPLE.SAFARI", none));
  EXPECT_TRUE(source_listed("com.apple.safari.WebApp", none));
  // "safarix" continues the entry without a full stop, and "com.apple" is shorter than it, so
  // neither matches.
  EXPECT_FALSE(source_listed("com.apple.safarix", none));
  EXPECT_FALSE(source_listed("com.apple", none));
  EXPECT_FALSE(source_listed("com.apple.Terminal", none));
  EXPECT_FALSE(source_listed("", none));
  // Matches only through its own catalogue row; the next line shows the prefix rule alone rejects
  // it.
  EXPECT_TRUE(source_listed("com.microsoft.teams2", none));  // its own row
  EXPECT_FALSE(list_matches({"com.microsoft.teams"}, "com.microsoft.teams2"));
}

TEST(SourceListed, RemovalWinsOverAdditionAndCatalogue) {
  SourceChoices choices;
  choices.removed = {"com.apple.safari", "org.example.both"};
  choices.added = {"org.example", "org.example.both"};
  EXPECT_FALSE(source_listed("com.apple.Safari", choices));
  // A removal also removes every identifier that continues it with a full stop.
  EXPECT_FALSE(source_listed("com.apple.safari.helper", choices));
  // Listed both as removed and as added, so removal wins.
  EXPECT_FALSE(source_listed("org.example.both", choices));
  EXPECT_TRUE(source_listed("org.example", choices));
  EXPECT_TRUE(source_listed("Org.Example.App", choices));
  EXPECT_FALSE(source_listed("org.examples", choices));
  // Rows the user did not remove still come from the catalogue.
  EXPECT_TRUE(source_listed("com.google.Chrome", choices));
}

TEST(IsTerminal, FollowsTheListAndItsPrefixRule) {
  for (const char* yes : {"com.apple.Terminal", "com.googlecode.iterm2", "com.jetbrains", "com.jetbrains.intellij",
                          "com.microsoft.VSCode", "windows-run-dialog", "WINDOWS-RUN-DIALOG",
                          "windows-explorer-address-bar"}) {
    EXPECT_TRUE(is_terminal(yes)) << yes;
  }
  for (const char* no : {"", "com.apple.terminalx", "com.jetbrainsx", "com.apple.Safari",
                         "Windows-Explorer-Address-Bar", "windows-explorer-address-bar.x"}) {
    EXPECT_FALSE(is_terminal(no)) << no;
  }
}

TEST(NotExeName, LooksAtTheLastComponentsExtension) {
  // A trailing slash does not hide the last component, and "a..exe" still ends in "exe".
  for (const char* exe : {"chrome.exe", "C:/Programs/chrome.exe", "a..exe", "dir/b.exe/"}) {
    EXPECT_FALSE(not_exe_name(exe)) << exe;
  }
  // ".exe" has no extension here, the match is case-sensitive, and only the last component counts.
  for (const char* other : {"", "..", ".exe", "CHROME.EXE", "com.apple.safari", "exe", "a.exe/b", "a.exec"}) {
    EXPECT_TRUE(not_exe_name(other)) << other;
  }
}

}  // namespace
}  // namespace tavo
