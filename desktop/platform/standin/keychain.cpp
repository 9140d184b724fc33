/*
 * Stores each generic password as a file in one folder, named by the hex of its service and
 * account. Every public call takes the mutex and logs itself. Before touching files, a call first
 * serves any queued scripted status for its operation. Adding writes a private temporary file and
 * hard-links it to the item's name, so the filesystem settles races between instances or processes
 * sharing the folder.
 */
#include "desktop/platform/standin/keychain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <random>
#include <system_error>

namespace tavo {

namespace fs = std::filesystem;

namespace {

constexpr KeychainStatus kErrSecIO = -36;
// Hex doubles each byte, and the name adds "-" and ".item". So service and account together may
// hold at most 124 bytes: 2 × 124 + 6 = 254 fits, while 125 bytes give 256 and kErrSecParam.
constexpr std::size_t kMaxFileName = 255;

// Each byte becomes two lowercase digits, high nibble first, so "/" becomes "2f" and no separator
// or dot comes out.
std::string hex(std::string_view s) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() * 2);
  for (unsigned char c : s) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

bool write_all(int fd, std::span<const std::uint8_t> data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    // EINTR retries, and a short write carries on with the rest; a write of zero bytes counts as
    // failure, so the loop cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

std::expected<std::vector<std::uint8_t>, KeychainStatus> read_all(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Only a missing file means "not found"; any other open error, such as denied access, is an I/O
  // error.
  if (fd < 0) return std::unexpected(errno == ENOENT ? kErrSecItemNotFound : kErrSecIO);
  std::vector<std::uint8_t> data;
  std::array<std::uint8_t, 4096> buf;
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::unexpected(kErrSecIO);
    }
    if (n == 0) break;
    data.insert(data.end(), buf.begin(), buf.begin() + n);
  }
  ::close(fd);
  return data;
}

}  // namespace

StandinKeychain::StandinKeychain(fs::path folder) : folder_(std::move(folder)) {}

fs::path StandinKeychain::item_path(const GenericPasswordQuery& query) const {
  // Hex keeps any service or account text from reaching outside the folder.
  return folder_ / (hex(query.service) + "-" + hex(query.account) + ".item");
}

std::optional<KeychainStatus> StandinKeychain::take_scripted(KeychainOp op) {
  auto it = std::find_if(scripted_.begin(), scripted_.end(),
                         [op](const auto& entry) { return entry.first == op; });
  // Takes the earliest entry for this operation only; entries for the other operation stay queued.
  // Callers hold mutex_.
  if (it == scripted_.end()) return std::nullopt;
  const KeychainStatus status = it->second;
  scripted_.erase(it);
  return status;
}

std::expected<std::vector<std::uint8_t>, KeychainStatus> StandinKeychain::copy_password(
    const GenericPasswordQuery& query) {
  std::lock_guard hold(mutex_);
  calls_.push_back({KeychainOp::Copy, query.service, query.account});
  // A scripted status answers before the path is built, so the call is logged but the folder is
  // never read.
  if (auto status = take_scripted(KeychainOp::Copy)) return std::unexpected(*status);
  const fs::path path = item_path(query);
  if (path.filename().native().size() > kMaxFileName) return std::unexpected(kErrSecParam);
  return read_all(path);
}

KeychainStatus StandinKeychain::add_password(const GenericPasswordQuery& query,
                                             std::span<const std::uint8_t> data) {
  std::lock_guard hold(mutex_);
  calls_.push_back({KeychainOp::Add, query.service, query.account});
  if (auto status = take_scripted(KeychainOp::Add)) return *status;
  const fs::path path = item_path(query);
  if (path.filename().native().size() > kMaxFileName) return kErrSecParam;

  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) return kErrSecIO;
  ::chmod(folder_.c_str(), 0700);

  // The item appears whole or not at all: it is written under a private
  // name and linked into place, and the link fails when the item exists.
  std::random_device rd;
  // Two random draws give a private name; O_EXCL makes a clash fail as an I/O error rather than
  // share a file.
  const fs::path temp = folder_ / (".add-" + std::to_string(rd()) + std::to_string(rd()));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return kErrSecIO;
  // fsync runs before the link, so the item's name never points at data that is not yet on disk.
  bool ok = write_all(fd, data) && ::fsync(fd) == 0;
  ::close(fd);
  KeychainStatus status = kErrSecIO;
  if (ok) {
    if (::link(temp.c_str(), path.c_str()) == 0) {
      status = kErrSecSuccess;
    } else if (errno == EEXIST) {
      // Any other link failure keeps the I/O status.
      status = kErrSecDuplicateItem;
    }
  }
  ::unlink(temp.c_str());
  return status;
}

std::optional<std::string> StandinKeychain::error_message(KeychainStatus status) const {
  switch (status) {
    case kErrSecSuccess: return "No error.";
    case kErrSecIO: return "I/O error.";
    case kErrSecParam: return "One or more parameters passed to a function were not valid.";
    case kErrSecAuthFailed: return "The user name or passphrase you entered is not correct.";
    case kErrSecDuplicateItem: return "The specified item already exists in the keychain.";
    case kErrSecItemNotFound: return "The specified item could not be found in the keychain.";
    case kErrSecInteractionNotAllowed: return "User interaction is not allowed.";
    default: return std::nullopt;
  }
}

void StandinKeychain::fail_next(KeychainOp op, KeychainStatus status) {
  std::lock_guard hold(mutex_);
  scripted_.emplace_back(op, status);
}

std::vector<KeychainCall> StandinKeychain::calls() const {
  std::lock_guard hold(mutex_);
  return calls_;
}

}  // namespace tavo
