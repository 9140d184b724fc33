/*
 * Tests obtain_history_key against a StandinKeychain whose items live in a temporary folder, so a
 * second StandinKeychain on the same folder stands for a restart. fail_next injects failures per
 * operation, and stored() reads the raw item back to show what the keychain still holds.
 */
#include "desktop/state/history_key.h"

#include <gtest/gtest.h>

#include "desktop/state/temp_dir_for_tests.h"
#include "desktop/platform/standin/keychain.h"

namespace tavo {
namespace {

using test_support::TempDir;

constexpr std::string_view kApp = "com.example.tavo";

// value() throws when no item exists, which fails the calling test.
std::vector<std::uint8_t> stored(StandinKeychain& keychain) {
  return keychain.copy_password(history_key_query(kApp)).value();
}

class HistoryKeyTest : public ::testing::Test {
 protected:
  TempDir dir_;
  StandinKeychain keychain_{dir_ / "keychain"};
  // A 32-byte key, the size obtain_history_key accepts, used to seed the keychain beforehand.
  const std::vector<std::uint8_t> existing_ = std::vector<std::uint8_t>(32, 0x5a);
};

TEST_F(HistoryKeyTest, IsCreatedOnceAndReadBackAfterARestart) {
  const auto created = obtain_history_key(keychain_, kApp);
  ASSERT_TRUE(created) << created.error();
  EXPECT_NE(*created, HistoryKey{});

  StandinKeychain restarted(dir_ / "keychain");
  const auto again = obtain_history_key(restarted, kApp);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *created);
  // After the restart the key comes from a single Copy, with no Add, so an existing key is read
  // back and not regenerated.
  EXPECT_EQ(restarted.calls(), (std::vector<KeychainCall>{{KeychainOp::Copy, std::string(kApp), "history key"}}));
}

TEST_F(HistoryKeyTest, AKeyOfAnotherSizeIsAnErrorAndStaysAsItIs) {
  const std::vector<std::uint8_t> short_key(16, 7);
  ASSERT_EQ(keychain_.add_password(history_key_query(kApp), short_key), kErrSecSuccess);
  EXPECT_EQ(obtain_history_key(keychain_, kApp).error(), "the key has a wrong size");
  EXPECT_EQ(stored(keychain_), short_key);
}

// The look-up missed an item that adding then finds: that item may be the
// only key of the history on disk, so it is used and never overwritten.
TEST_F(HistoryKeyTest, ADuplicateOnAddUsesTheExistingItem) {
  ASSERT_EQ(keychain_.add_password(history_key_query(kApp), existing_), kErrSecSuccess);
  // Only the first Copy misses, so the item is still present when obtain_history_key goes on to
  // add one.
  keychain_.fail_next(KeychainOp::Copy, kErrSecItemNotFound);
  const auto key = obtain_history_key(keychain_, kApp);
  ASSERT_TRUE(key) << key.error();
  EXPECT_TRUE(std::equal(key->begin(), key->end(), existing_.begin()));
  EXPECT_EQ(stored(keychain_), existing_);
}

TEST_F(HistoryKeyTest, ADuplicateThatStillCannotBeReadIsReportedAndKept) {
  ASSERT_EQ(keychain_.add_password(history_key_query(kApp), existing_), kErrSecSuccess);
  // Copy failures are consumed in order: the first miss leads to the add, and the second hits the
  // read that follows the duplicate.
  keychain_.fail_next(KeychainOp::Copy, kErrSecItemNotFound);
  keychain_.fail_next(KeychainOp::Copy, kErrSecInteractionNotAllowed);
  EXPECT_EQ(obtain_history_key(keychain_, kApp).error(), "Keychain: User interaction is not allowed.");
  EXPECT_EQ(stored(keychain_), existing_);
}

TEST_F(HistoryKeyTest, KeychainFailuresBecomeTheirText) {
  keychain_.fail_next(KeychainOp::Copy, kErrSecAuthFailed);
  EXPECT_EQ(obtain_history_key(keychain_, kApp).error(),
            "Keychain: The user name or passphrase you entered is not correct.");

  // A code with no known description falls back to its number.
  keychain_.fail_next(KeychainOp::Copy, -99999);
  EXPECT_EQ(obtain_history_key(keychain_, kApp).error(), "Keychain: error code -99999");

  // When adding the new key fails, the error is returned and no item is left behind.
  keychain_.fail_next(KeychainOp::Add, kErrSecInteractionNotAllowed);
  EXPECT_EQ(obtain_history_key(keychain_, kApp).error(), "Keychain: User interaction is not allowed.");
  EXPECT_EQ(keychain_.copy_password(history_key_query(kApp)).error(), kErrSecItemNotFound);
}

}  // namespace
}  // namespace tavo
