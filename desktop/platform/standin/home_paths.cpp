/*
 * Resolves the program's folders beneath HOME in the macOS layout, along with the running
 * executable and the folders scanned for applications. Each HOME-based method goes through
 * under_home. It records the operation, asks the recorder whether to fail, and only then reads
 * HOME, so a failed call still appears in the record. The executable override and the system root
 * share one mutex. Without an override, executable_path reads the kernel's link for the running
 * process.
 */
#include "desktop/platform/standin/home_paths.h"

#include <cstdlib>
#include <system_error>
#include <utility>

namespace tavo {
namespace {

// HOME is used only when it is set, non-empty and absolute; "" and "relative/home" both give
// nullopt, which under_home turns into one error message.
std::optional<std::filesystem::path> home_from_env() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  std::filesystem::path p(home);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

}  // namespace

HomePaths::HomePaths(std::shared_ptr<Recorder> recorder, std::string identifier)
    : recorder_(std::move(recorder)), identifier_(std::move(identifier)) {}

std::expected<std::filesystem::path, PlatformError> HomePaths::under_home(
    std::string_view op, const std::filesystem::path& rest) {
  recorder_->record(op);
  if (recorder_->should_fail(op)) return std::unexpected(PlatformError{injected_failure(op)});
  auto home = home_from_env();
  if (!home) return std::unexpected(PlatformError{"the home folder is not known"});
  // An empty rest returns HOME itself, so home_dir gives "/tmp/someone" with nothing appended.
  return rest.empty() ? *home : *home / rest;
}

std::expected<std::filesystem::path, PlatformError> HomePaths::home_dir() {
  return under_home("paths.home_dir", {});
}

std::expected<std::filesystem::path, PlatformError> HomePaths::data_dir() {
  return under_home("paths.data_dir", std::filesystem::path("Library") / "Application Support" / identifier_);
}

std::expected<std::filesystem::path, PlatformError> HomePaths::config_dir() {
  // Resolves to the same folder as data_dir; only the recorded operation name differs.
  return under_home("paths.config_dir", std::filesystem::path("Library") / "Application Support" / identifier_);
}

std::expected<std::filesystem::path, PlatformError> HomePaths::cache_dir() {
  return under_home("paths.cache_dir", std::filesystem::path("Library") / "Caches" / identifier_);
}

std::expected<std::filesystem::path, PlatformError> HomePaths::launch_agents_dir() {
  return under_home("paths.launch_agents_dir", std::filesystem::path("Library") / "LaunchAgents");
}

std::expected<std::filesystem::path, PlatformError> HomePaths::executable_path() {
  recorder_->record("paths.executable_path");
  if (recorder_->should_fail("paths.executable_path")) {
    return std::unexpected(PlatformError{injected_failure("paths.executable_path")});
  }
  {
    std::lock_guard lock(mutex_);
    // The lock covers only the read of the override; the /proc lookup below runs without it.
    if (executable_) return *executable_;
  }
  std::error_code ec;
  // Without an override, the answer is the target of /proc/self/exe, an absolute path on Linux; a
  // failed read returns the error's text.
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(PlatformError{ec.message()});
  return self;
}

std::vector<std::filesystem::path> HomePaths::applications_dirs() {
  // Records but never asks the recorder to fail, since this method has no error to return.
  recorder_->record("paths.applications_dirs");
  std::vector<std::filesystem::path> dirs;
  {
    std::lock_guard lock(mutex_);
    // With the root set to "/tmp/root", this entry is "/tmp/root/Applications".
    dirs.push_back(system_root_ / "Applications");
  }
  // Only HOME being set matters here, as the scan of installed applications
  // has it.
  if (const char* home = std::getenv("HOME"); home != nullptr) {
    dirs.push_back(std::filesystem::path(home) / "Applications");
  }
  return dirs;
}

void HomePaths::set_executable_path(std::filesystem::path path) {
  std::lock_guard lock(mutex_);
  executable_ = std::move(path);
}

void HomePaths::set_system_root(std::filesystem::path root) {
  std::lock_guard lock(mutex_);
  system_root_ = std::move(root);
}

}  // namespace tavo
