#include "desktop/platform/standin/keychain.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "desktop/state/temp_dir_for_tests.h"

namespace tavo {
namespace {

using test_support::TempDir;
namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
  // type.
  return st.st_mode & 07777;
}

TEST(StandinKeychain, KeepsItemsPrivatelyAcrossInstances) {
  TempDir dir;
  const fs::path folder = dir / "keychain";
  const GenericPasswordQuery query{"com.example.app", "history key"};
  {
    StandinKeychain keychain(folder);
    EXPECT_EQ(keychain.copy_password(query).error(), kErrSecItemNotFound);
    EXPECT_EQ(keychain.add_password(query, bytes("first")), kErrSecSuccess);
    // The second add fails and the item keeps "first", which the restarted instance reads back.
    EXPECT_EQ(keychain.add_password(query, bytes("second")), kErrSecDuplicateItem);
  }
  StandinKeychain restarted(folder);
  EXPECT_EQ(restarted.copy_password(query).value(), bytes("first"));
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(restarted.item_path(query)), 0600u);
  EXPECT_EQ(restarted.copy_password({"com.example.app", "other"}).error(), kErrSecItemNotFound);
}

TEST(StandinKeychain, NamesFromTheQueryStayInsideItsFolder) {
  TempDir dir;
  StandinKeychain keychain(dir / "keychain");
  // Used raw, both texts would lead out of the folder; hex turns them into plain digits.
  const GenericPasswordQuery query{"../../escape", "/etc/passwd"};
  EXPECT_EQ(keychain.add_password(query, bytes("x")), kErrSecSuccess);
  EXPECT_EQ(keychain.item_path(query).parent_path(), dir / "keychain");
  EXPECT_EQ(keychain.copy_password(query).value(), bytes("x"));
}

TEST(StandinKeychain, OneOfManyConcurrentAddsWins) {
  TempDir dir;
  StandinKeychain a(dir / "keychain");
  // The two instances have separate mutexes, so only the link in add_password can settle the race.
  StandinKeychain b(dir / "keychain");  // as two processes would
  const GenericPasswordQuery query{"svc", "acct"};
  std::atomic<int> wins = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      StandinKeychain& k = (i % 2 == 0) ? a : b;
      // Each thread writes 32 copies of its own letter, so an item made of one repeated byte is a
      // single writer's data, whole.
      const KeychainStatus s = k.add_password(query, bytes(std::string(32, static_cast<char>('a' + i))));
      if (s == kErrSecSuccess) ++wins;
      else EXPECT_EQ(s, kErrSecDuplicateItem);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wins.load(), 1);
  const auto data = a.copy_password(query).value();
  ASSERT_EQ(data.size(), 32u);
  EXPECT_EQ(std::count(data.begin(), data.end(), data[0]), 32);  // one writer's bytes, whole
  // One entry means every temporary file was removed, including the losers'.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "keychain"), fs::directory_iterator()), 1);
}

TEST(StandinKeychain, AnswersScriptedStatusesInOrderAndRecordsCalls) {
  TempDir dir;
  StandinKeychain keychain(dir / "keychain");
  const GenericPasswordQuery query{"svc", "acct"};
  keychain.fail_next(KeychainOp::Copy, kErrSecInteractionNotAllowed);
  keychain.fail_next(KeychainOp::Add, kErrSecAuthFailed);
  keychain.fail_next(KeychainOp::Copy, kErrSecItemNotFound);
  // The Add entry answers this add and leaves both Copy entries queued.
  EXPECT_EQ(keychain.add_password(query, bytes("k")), kErrSecAuthFailed);
  EXPECT_EQ(keychain.copy_password(query).error(), kErrSecInteractionNotAllowed);
  EXPECT_EQ(keychain.copy_password(query).error(), kErrSecItemNotFound);
  // The scripted queue is empty now, so this copy reads the folder and finds no item.
  EXPECT_EQ(keychain.copy_password(query).error(), kErrSecItemNotFound);  // really none
  EXPECT_EQ(keychain.add_password(query, bytes("k")), kErrSecSuccess);
  // Scripted answers are logged too: five calls, the first being the scripted add.
  EXPECT_EQ(keychain.calls().size(), 5u);
  EXPECT_EQ(keychain.calls().front(), (KeychainCall{KeychainOp::Add, "svc", "acct"}));
  EXPECT_EQ(keychain.error_message(kErrSecItemNotFound),
            "The specified item could not be found in the keychain.");
  EXPECT_EQ(keychain.error_message(-12345), std::nullopt);
}

}  // namespace
}  // namespace tavo
