#include "desktop/app/setup_history.h"

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/clip_ops.h"
#include "core/database.h"
#include "desktop/state/context.h"
#include "desktop/state/history_key.h"
#include "desktop/state/log.h"
#include "desktop/app/setup_old_files.h"
#include "desktop/capture/picture_files.h"
#include "desktop/platform/keychain.h"

namespace tavo {

namespace fs = std::filesystem;

namespace {

// What belongs to one history in the data folder, in the order it moves.
constexpr std::array<std::string_view, 5> kHistoryEntries = {"tavo.db", "tavo.db-wal", "tavo.db-shm",
                                                             kImagesDirName, kIconsDirName};

// Wipes the history key from the stack when setup is done with it.
struct WipeKey {
  HistoryKey& key;
  ~WipeKey() { sodium_memzero(key.data(), key.size()); }
};

std::expected<HistoryKey, std::string> history_key(Platform& platform) {
  if (!platform.keychain) return std::unexpected(std::string("Keychain: not available"));
  return obtain_history_key(*platform.keychain, kAppIdentifier);
}

// The history in "tavo.db", or nothing (the reason logged) when the
// in-memory history must stand in for it.
std::optional<OpenedHistory> open_disk_history(Platform& platform, const fs::path& data_dir,
                                               const Config& config) {
  auto key = history_key(platform);
  if (!key) {
    append_log(data_dir, "the history key is not available: " + key.error());
    return std::nullopt;
  }
  WipeKey wipe{*key};

  const std::string path = (data_dir / kHistoryFileName).string();
  auto engine = open_history(path, derive_vault_keys(*key), config.capture);
  if (!engine && engine.error().kind() == HistoryError::Kind::WrongKey) {
    // Another key's history cannot be read, but it may be again one day
    // (with that key back in the Keychain): keep it, start a new one.
    append_log(data_dir, "the history does not open with the key: it is set aside");
    auto aside = set_aside_history(data_dir, std::max<std::int64_t>(0, platform.clock->now_ms()));
    if (!aside) {
      append_log(data_dir, "could not set the history aside: " + aside.error().message);
      return std::nullopt;
    }
    engine = open_history(path, derive_vault_keys(*key), config.capture);
  }
  if (!engine) {
    append_log(data_dir, "the history does not open: " + engine.error().message());
    return std::nullopt;
  }
  if (engine->database.unreadable > 0) {
    // Loading deleted them: they can never open again, and a row kept
    // would only hide its id and hash from the history.
    append_log(data_dir, fmt::format("{} stored entries do not open and were deleted", engine->database.unreadable));
  }

  OpenedHistory opened{std::move(*engine), data_dir / kImagesDirName, data_dir / kIconsDirName,
                       derive_vault_keys(*key), true};
  const SealedOldFiles sealed =
      seal_old_files(opened.images_dir, opened.icons_dir, opened.file_keys, bundles_in_use(opened.engine.clips));
  if (sealed.total() > 0) {
    append_log(data_dir, fmt::format("sealed {} pictures and icons from before encryption", sealed.total()));
  }
  return opened;
}

}  // namespace

std::expected<OpenedHistory, HistoryError> open_unsaved_history(const fs::path& unsaved_dir, const Config& config) {
  // Pictures of an earlier fallback run cannot be opened any more (their
  // keys died with it).
  std::error_code ec;
  fs::remove_all(unsaved_dir, ec);

  auto connection = Connection::open(":memory:");
  if (!connection) return std::unexpected(HistoryError(connection.error()));
  auto database = prepare_database(std::move(*connection), fresh_keys());
  if (!database) return std::unexpected(database.error());
  auto engine = load_history(std::move(*database), config.capture);
  if (!engine) return std::unexpected(engine.error());
  return OpenedHistory{std::move(*engine), unsaved_dir / kImagesDirName, unsaved_dir / kIconsDirName, fresh_keys(),
                       false};
}

std::error_code rename_entry(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::error_code(errno, std::generic_category());
  return {};
}

std::expected<fs::path, IoError> set_aside_history(const fs::path& data_dir, std::int64_t now_ms,
                                                   const RenameEntry& rename) {
  const fs::path aside = data_dir / (std::string(kAsidePrefix) + std::to_string(now_ms));
  // Alone, not its parents, and never an existing folder: the set-aside
  // must not mix two histories.
  if (::mkdir(aside.c_str(), 0777) != 0) return std::unexpected(IoError::from_errno(errno));

  std::vector<std::string_view> moved;
  for (std::string_view name : kHistoryEntries) {
    const std::error_code ec = rename(data_dir / name, aside / name);
    if (!ec) {
      moved.push_back(name);
      continue;
    }
    if (ec == std::errc::no_such_file_or_directory) continue;  // this history has none
    for (std::string_view back : moved) rename(aside / back, data_dir / back);
    std::error_code ignored;
    fs::remove(aside, ignored);  // only when empty
    return std::unexpected(IoError::from_errno(ec.value()));
  }
  return aside;
}

std::expected<OpenedHistory, std::string> open_history_at_start(Platform& platform, const fs::path& data_dir,
                                                                const fs::path& unsaved_dir, const Config& config) {
  if (auto disk = open_disk_history(platform, data_dir, config)) return std::move(*disk);
  auto unsaved = open_unsaved_history(unsaved_dir, config);
  if (!unsaved) return std::unexpected(unsaved.error().message());
  return std::move(*unsaved);
}

}  // namespace tavo
