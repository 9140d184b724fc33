/*
 * Keeps a per-user launch agent file in step with enable and disable. Each public call is first
 * recorded and may be made to fail before it touches the disk. Enabling builds the XML with
 * launch_agent_plist and hands it to write_agent_file, while disabling removes the file. Both
 * is_enabled and announce count only a regular file at agent_path as enabled, without following a
 * symlink. mutex_ serialises file changes and guards announcer_, and announcements always run
 * after that lock is released.
 */
#include "desktop/platform/standin/launch_agent_login_items.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

namespace tavo {

namespace fs = std::filesystem;

namespace {

std::unexpected<PlatformError> error(std::string text) { return std::unexpected(PlatformError{std::move(text)}); }

// Turns an errno value into its message through the generic category, so write failures read like
// filesystem errors.
std::string os_text(int code) { return std::error_code(code, std::generic_category()).message(); }

// Writes `text` to a fresh temporary file beside `target` and renames it
// over the target, so a reader sees the old file or the whole new one.
std::expected<void, PlatformError> write_agent_file(const fs::path& target, const std::string& text) {
  std::error_code ec;
  // Succeeds quietly when the folder already exists, but fails when a component of the path is a
  // regular file.
  fs::create_directories(target.parent_path(), ec);
  if (ec) return error("could not create " + target.parent_path().string() + ": " + ec.message());
  // A hidden name such as ".Tavo.plist.4242" in the target's own folder keeps the rename within
  // one filesystem. The pid keeps two processes apart, and mutex_ keeps threads of one process
  // apart.
  const fs::path temp = target.parent_path() / ("." + target.filename().string() + "." + std::to_string(::getpid()));
  // O_NOFOLLOW refuses a symlink planted at the temporary name, and O_TRUNC discards leftovers
  // from an earlier failed attempt by the same pid.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return error("could not write " + target.string() + ": " + os_text(errno));
  std::size_t done = 0;
  int failure = 0;
  // Handles short writes by advancing `done`. EINTR retries, and a zero-byte write counts as EIO
  // so the loop cannot spin forever.
  while (done < text.size()) {
    const auto n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failure = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // The mode is fixed whatever the process's file-creation mask.
  if (failure == 0 && ::fchmod(fd, 0644) != 0) failure = errno;
  // The data reach storage before the rename makes the target name point at them.
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  // close runs even after a failure, so the descriptor is never leaked; its own error is kept only
  // when nothing failed earlier.
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(temp.c_str(), target.c_str()) != 0) failure = errno;
  // Any failure removes the temporary file and leaves the target as it was, so nothing is left
  // beside it.
  if (failure != 0) {
    ::unlink(temp.c_str());
    return error("could not write " + target.string() + ": " + os_text(failure));
  }
  return {};
}

}  // namespace

// Builds a dictionary with Label, ProgramArguments holding only `program`, and RunAtLoad true. If
// the library produces no XML, the result is an empty string.
std::string launch_agent_plist(std::string_view label, const fs::path& program) {
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "Label", plist_new_string(std::string(label).c_str()));
  plist_t args = plist_new_array();
  plist_array_append_item(args, plist_new_string(program.c_str()));
  plist_dict_set_item(dict, "ProgramArguments", args);
  plist_dict_set_item(dict, "RunAtLoad", plist_new_bool(1));
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(dict, &xml, &length);
  std::string out = xml ? std::string(xml, length) : std::string();
  std::free(xml);  // allocated with malloc by the library
  plist_free(dict);
  return out;
}

LaunchAgentLoginItems::LaunchAgentLoginItems(std::shared_ptr<Recorder> recorder, std::shared_ptr<Paths> paths,
                                             std::string name)
    : recorder_(std::move(recorder)), paths_(std::move(paths)), name_(std::move(name)) {}

// Passes through any error from paths_; name_ is const, so no lock is needed.
std::expected<fs::path, PlatformError> LaunchAgentLoginItems::agent_path() const {
  auto folder = paths_->launch_agents_dir();
  if (!folder) return std::unexpected(folder.error());
  return *folder / (name_ + ".plist");
}

// An injected failure returns before the path is even resolved.
std::expected<bool, PlatformError> LaunchAgentLoginItems::is_enabled() {
  recorder_->record("login_items.is_enabled");
  if (recorder_->should_fail("login_items.is_enabled")) return error(injected_failure("login_items.is_enabled"));
  auto path = agent_path();
  if (!path) return std::unexpected(path.error());
  std::lock_guard lock(mutex_);
  std::error_code ec;
  const auto status = fs::symlink_status(*path, ec);
  // A missing file is the answer "not enabled" rather than an error; any other status error is
  // reported.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return error("could not read " + path->string() + ": " + ec.message());
  }
  return fs::is_regular_file(status);
}

// Rewrites the file on every call, so enabling twice renews it. announce runs after mutex_ is
// released because it takes mutex_ itself, and std::mutex cannot be re-entered.
std::expected<void, PlatformError> LaunchAgentLoginItems::enable() {
  recorder_->record("login_items.enable");
  if (recorder_->should_fail("login_items.enable")) return error(injected_failure("login_items.enable"));
  auto path = agent_path();
  if (!path) return std::unexpected(path.error());
  auto program = paths_->executable_path();
  if (!program) return std::unexpected(program.error());
  {
    std::lock_guard lock(mutex_);
    if (auto written = write_agent_file(*path, launch_agent_plist(name_, *program)); !written) return written;
  }
  announce();
  return {};
}

std::expected<void, PlatformError> LaunchAgentLoginItems::disable() {
  recorder_->record("login_items.disable");
  if (recorder_->should_fail("login_items.disable")) return error(injected_failure("login_items.disable"));
  auto path = agent_path();
  if (!path) return std::unexpected(path.error());
  {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    // With an error_code, removing a missing file gives false without an error, so disabling twice
    // succeeds and still announces.
    fs::remove(*path, ec);
    if (ec) return error("could not remove " + path->string() + ": " + ec.message());
  }
  announce();
  return {};
}

// Announces the current state at once, which is the first of the five announcements the test
// counts.
void LaunchAgentLoginItems::set_announcer(StandinAnnouncer announcer) {
  {
    std::lock_guard lock(mutex_);
    announcer_ = std::move(announcer);
  }
  announce();
}

// announce_mutex_ is held throughout, so announcements do not interleave. The announcer is copied
// under mutex_ and called outside it, so it may call back into methods that take mutex_. The state
// is read fresh from disk, and it is false when agent_path fails.
void LaunchAgentLoginItems::announce() {
  std::lock_guard order(announce_mutex_);
  StandinAnnouncer announcer;
  {
    std::lock_guard lock(mutex_);
    if (!announcer_) return;
    announcer = announcer_;
  }
  bool enabled = false;
  if (auto p = agent_path()) {
    std::error_code ec;
    enabled = fs::is_regular_file(fs::symlink_status(*p, ec));
  }
  announcer(nlohmann::ordered_json{{"type", "login_items"}, {"enabled", enabled}});
}

}  // namespace tavo
