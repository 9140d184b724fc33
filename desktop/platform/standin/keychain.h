#pragma once
// Stand-in Keychain: each generic password is a file of mode 0600 in a
// folder of mode 0700, so a history key survives restarts of the program
// here as it does in the user's Keychain. Tests can script the status of
// the next calls of each operation and read back the calls made (the
// service and account only, never the data).
//
// Thread safety: all methods may be called from any thread. Adding is
// atomic across processes too: of two adds of one item, one gets
// kErrSecDuplicateItem and the item keeps the first one's data.

#include <deque>
#include <filesystem>
#include <mutex>

#include "desktop/platform/keychain.h"

namespace tavo {

enum class KeychainOp { Copy, Add };

struct KeychainCall {
  KeychainOp op;
  std::string service;
  std::string account;
  bool operator==(const KeychainCall&) const = default;
};

class StandinKeychain final : public Keychain {
 public:
  // `folder` holds the items; it is created on the first add.
  explicit StandinKeychain(std::filesystem::path folder);

  StandinKeychain(const StandinKeychain&) = delete;
  StandinKeychain& operator=(const StandinKeychain&) = delete;

  std::expected<std::vector<std::uint8_t>, KeychainStatus> copy_password(
      const GenericPasswordQuery& query) override;
  KeychainStatus add_password(const GenericPasswordQuery& query,
                              std::span<const std::uint8_t> data) override;
  std::optional<std::string> error_message(KeychainStatus status) const override;

  // The next call of `op` answers `status` without touching the items.
  // Scripted statuses are used in the order they were given.
  void fail_next(KeychainOp op, KeychainStatus status);

  std::vector<KeychainCall> calls() const;

  // The file that holds an item (for tests that inspect or damage it).
  std::filesystem::path item_path(const GenericPasswordQuery& query) const;

 private:
  std::optional<KeychainStatus> take_scripted(KeychainOp op);

  const std::filesystem::path folder_;
  mutable std::mutex mutex_;
  std::deque<std::pair<KeychainOp, KeychainStatus>> scripted_;
  std::vector<KeychainCall> calls_;
};

}  // namespace tavo
