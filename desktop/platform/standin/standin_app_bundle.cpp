/*
 * Stands in for the installed application bundle. Every call is recorded on the shared Recorder,
 * the renames move real folders with std::filesystem, and relaunch only logs the bundle and asks
 * the main loop to end. The mutex guards the path override and the list of relaunches, the two
 * fields that change after construction.
 */
#include "desktop/platform/standin/standin_app_bundle.h"

#include <system_error>
#include <utility>

namespace tavo {

StandinAppBundle::StandinAppBundle(std::shared_ptr<Recorder> recorder, std::shared_ptr<Paths> paths,
                                   std::shared_ptr<MainLoop> main_loop, std::string bundle_name)
    : recorder_(std::move(recorder)),
      paths_(std::move(paths)),
      main_loop_(std::move(main_loop)),
      bundle_name_(std::move(bundle_name)) {}

std::expected<std::filesystem::path, PlatformError> StandinAppBundle::bundle_path() {
  recorder_->record("app.bundle_path");
  // A failure injected for app.bundle_path is reported even when an override has been set.
  if (recorder_->should_fail("app.bundle_path")) {
    return std::unexpected(PlatformError{injected_failure("app.bundle_path")});
  }
  {
    std::lock_guard lock(mutex_);
    // An override from set_bundle_path wins over the home-derived default.
    if (bundle_) return *bundle_;
  }
  auto home = paths_->home_dir();
  if (!home) return std::unexpected(home.error());
  // For a home of /home/u and the default name this gives /home/u/Applications/Tavo.app.
  return *home / "Applications" / bundle_name_;
}

std::expected<void, PlatformError> StandinAppBundle::set_aside(const std::filesystem::path& installed,
                                                              const std::filesystem::path& aside) {
  return rename("app.set_aside", installed, aside);
}

std::expected<void, PlatformError> StandinAppBundle::put_in_place(const std::filesystem::path& bundle,
                                                                 const std::filesystem::path& installed) {
  return rename("app.put_in_place", bundle, installed);
}

std::expected<void, PlatformError> StandinAppBundle::rename(std::string_view op, const std::filesystem::path& from,
                                                            const std::filesystem::path& to) {
  // The record is written before the failure check, so a failed rename still appears in the log
  // with its two paths.
  recorder_->record(op, from.string() + " -> " + to.string());
  if (recorder_->should_fail(op)) return std::unexpected(PlatformError{injected_failure(op)});
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  // The filesystem error's value is passed to os_error as the error number.
  if (ec) return std::unexpected(os_error(ec.value()));
  return {};
}

void StandinAppBundle::relaunch(const std::filesystem::path& bundle) {
  recorder_->record("app.relaunch", bundle.string());
  {
    std::lock_guard lock(mutex_);
    // The lock is released before the main loop is asked to exit.
    relaunches_.push_back(bundle);
  }
  // Without a main loop only the exit request is skipped; the relaunch is still recorded.
  if (main_loop_) (void)main_loop_->request_exit(0);
}

void StandinAppBundle::set_bundle_path(std::filesystem::path path) {
  std::lock_guard lock(mutex_);
  bundle_ = std::move(path);
}

std::vector<std::filesystem::path> StandinAppBundle::relaunches() const {
  std::lock_guard lock(mutex_);
  return relaunches_;
}

}  // namespace tavo
