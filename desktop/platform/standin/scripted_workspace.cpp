/*
 * Answers workspace questions from lists a test sets: a frontmost application, the running ones
 * and the installed ones, plus scripted display names, a transparency flag and an OS version. Each
 * interface call is recorded first. frontmost_app and activate then require the main thread, and
 * every query except reduce_transparency and os_version consults the Recorder's failure injection
 * before reading state under mutex_. activate writes frontmost_, which makes it the one interface
 * call that changes state. Setters and current_frontmost neither record nor check the thread.
 */
#include "desktop/platform/standin/scripted_workspace.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace tavo {
namespace {

// Launch Services takes bundle identifiers without regard to letter case.
bool same_bundle(std::string_view a, std::string_view b) {
  // Only ASCII A to Z are folded. Taking unsigned char keeps bytes above 127 as they are, and they
  // compare exactly.
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  // ranges::equal also compares lengths, so "com.a" and "com.ab" differ.
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

ScriptedWorkspace::ScriptedWorkspace(std::shared_ptr<Recorder> recorder, std::shared_ptr<MainLoop> main_loop)
    : recorder_(std::move(recorder)), main_loop_(std::move(main_loop)) {}

std::optional<RunningApp> ScriptedWorkspace::frontmost_app() {
  recorder_->record("workspace.frontmost_app");
  // The thread check comes first, so an off-thread call leaves a violation and never reaches
  // should_fail.
  if (!recorder_->require_main(*main_loop_, "workspace.frontmost_app")) return std::nullopt;
  if (recorder_->should_fail("workspace.frontmost_app")) return std::nullopt;
  std::lock_guard lock(mutex_);
  return frontmost_;
}

std::vector<RunningApp> ScriptedWorkspace::running_apps() {
  recorder_->record("workspace.running_apps");
  // An injected failure shows as an empty list, indistinguishable from no running applications.
  if (recorder_->should_fail("workspace.running_apps")) return {};
  std::lock_guard lock(mutex_);
  return running_;
}

std::optional<RunningApp> ScriptedWorkspace::app_with_pid(std::int32_t pid) {
  recorder_->record("workspace.app_with_pid", std::to_string(pid));
  if (recorder_->should_fail("workspace.app_with_pid")) return std::nullopt;
  std::lock_guard lock(mutex_);
  // If the test lists one pid twice, the first entry wins.
  for (const auto& app : running_) {
    if (app.pid == pid) return app;
  }
  return std::nullopt;
}

bool ScriptedWorkspace::activate(std::int32_t pid) {
  recorder_->record("workspace.activate", std::to_string(pid));
  if (!recorder_->require_main(*main_loop_, "workspace.activate")) return false;
  if (recorder_->should_fail("workspace.activate")) return false;
  std::lock_guard lock(mutex_);
  for (const auto& app : running_) {
    if (app.pid == pid) {
      // frontmost_ gets a copy, so a later set_running does not change what frontmost_app returns.
      frontmost_ = app;
      return true;
    }
  }
  // A pid that is not running changes nothing and yields false.
  return false;
}

std::optional<std::filesystem::path> ScriptedWorkspace::app_path(std::string_view bundle) {
  recorder_->record("workspace.app_path", std::string(bundle));
  if (recorder_->should_fail("workspace.app_path")) return std::nullopt;
  std::lock_guard lock(mutex_);
  for (const auto& app : installed_) {
    // install keeps at most one entry per bundle in any letter case, so the first match is the
    // only one.
    if (same_bundle(app.bundle, bundle)) return app.path;
  }
  return std::nullopt;
}

std::optional<std::string> ScriptedWorkspace::display_name(const std::filesystem::path& path) {
  recorder_->record("workspace.display_name", path.string());
  if (recorder_->should_fail("workspace.display_name")) return std::nullopt;
  std::lock_guard lock(mutex_);
  // Lookup order: a scripted name for this exact path, then the installed application's name, then
  // the last component. For example, "/Applications/Tavo.app" with neither gives "Tavo.app".
  if (auto it = display_names_.find(path); it != display_names_.end()) return it->second;
  for (const auto& app : installed_) {
    if (app.path == path && app.display_name) return app.display_name;
  }
  return path.filename().string();
}

std::optional<Bytes> ScriptedWorkspace::icon_png(const std::filesystem::path& path, int size) {
  recorder_->record("workspace.icon_png", path.string() + " " + std::to_string(size));
  if (recorder_->should_fail("workspace.icon_png")) return std::nullopt;
  std::lock_guard lock(mutex_);
  for (const auto& app : installed_) {
    // The size is only recorded; the stored icon comes back whatever size is asked, and an
    // installed application without one gives nothing.
    if (app.path == path) return app.icon_png;
  }
  return std::nullopt;
}

bool ScriptedWorkspace::reduce_transparency() {
  recorder_->record("workspace.reduce_transparency");
  std::lock_guard lock(mutex_);
  return reduce_transparency_;
}

OsVersion ScriptedWorkspace::os_version() {
  recorder_->record("workspace.os_version");
  std::lock_guard lock(mutex_);
  return os_version_;
}

void ScriptedWorkspace::set_frontmost(std::optional<RunningApp> app) {
  std::lock_guard lock(mutex_);
  frontmost_ = std::move(app);
}

void ScriptedWorkspace::set_running(std::vector<RunningApp> apps) {
  std::lock_guard lock(mutex_);
  running_ = std::move(apps);
}

void ScriptedWorkspace::install(InstalledApp app) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(installed_.begin(), installed_.end(),
                         [&](const InstalledApp& a) { return same_bundle(a.bundle, app.bundle); });
  // A replacement keeps the old entry's place in the list; new applications go at the end.
  if (it != installed_.end()) {
    *it = std::move(app);
  } else {
    installed_.push_back(std::move(app));
  }
}

void ScriptedWorkspace::uninstall(std::string_view bundle) {
  std::lock_guard lock(mutex_);
  // Removes every entry matching in any letter case; an unknown bundle changes nothing.
  std::erase_if(installed_, [&](const InstalledApp& a) { return same_bundle(a.bundle, bundle); });
}

void ScriptedWorkspace::set_display_name(const std::filesystem::path& path, std::string name) {
  std::lock_guard lock(mutex_);
  // The path is stored as given, without normalising, and display_name looks it up by the path it
  // receives.
  display_names_.insert_or_assign(path, std::move(name));
}

void ScriptedWorkspace::set_reduce_transparency(bool on) {
  std::lock_guard lock(mutex_);
  reduce_transparency_ = on;
}

void ScriptedWorkspace::set_os_version(OsVersion version) {
  std::lock_guard lock(mutex_);
  os_version_ = version;
}

std::optional<RunningApp> ScriptedWorkspace::current_frontmost() const {
  std::lock_guard lock(mutex_);
  return frontmost_;
}

}  // namespace tavo
