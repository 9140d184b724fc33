#pragma once
// Applications as a test sets them up: which one is in front, which run,
// and which are installed where with what name and icon. activate() brings
// a running application to the front, so a later frontmost_app() sees it.
//
// Records every interface call as "workspace.<method>". frontmost_app and
// activate off the main thread are violations (see Recorder) and answer
// nothing / false. Every method that can answer nothing or false can be made
// to fail; reduce_transparency and os_version cannot.
//
// Bundle identifiers are matched without regard to ASCII letter case, as
// Launch Services matches them.
// Display names: a scripted name for the path, else the installed
// application's, else the path's last component (".app" included).
// Icons: only installed applications with a scripted icon have one.
//
// Thread safety: every method may be called from any thread.

#include <map>
#include <memory>
#include <mutex>

#include "desktop/platform/main_loop.h"
#include "desktop/platform/standin/recorder.h"
#include "desktop/platform/workspace.h"

namespace tavo {

struct InstalledApp {
  std::string bundle;
  std::filesystem::path path;
  std::optional<std::string> display_name;
  std::optional<Bytes> icon_png;
};

class ScriptedWorkspace final : public Workspace {
 public:
  ScriptedWorkspace(std::shared_ptr<Recorder> recorder, std::shared_ptr<MainLoop> main_loop);

  std::optional<RunningApp> frontmost_app() override;
  std::vector<RunningApp> running_apps() override;
  std::optional<RunningApp> app_with_pid(std::int32_t pid) override;
  bool activate(std::int32_t pid) override;
  std::optional<std::filesystem::path> app_path(std::string_view bundle) override;
  std::optional<std::string> display_name(const std::filesystem::path& path) override;
  std::optional<Bytes> icon_png(const std::filesystem::path& path, int size) override;
  bool reduce_transparency() override;
  OsVersion os_version() override;

  void set_frontmost(std::optional<RunningApp> app);
  void set_running(std::vector<RunningApp> apps);
  // Installs (or replaces, by bundle identifier in any case) an application.
  void install(InstalledApp app);
  void uninstall(std::string_view bundle);
  void set_display_name(const std::filesystem::path& path, std::string name);
  void set_reduce_transparency(bool on);
  void set_os_version(OsVersion version);

  // The application in front, without recording a call or checking the thread.
  std::optional<RunningApp> current_frontmost() const;

 private:
  const std::shared_ptr<Recorder> recorder_;
  const std::shared_ptr<MainLoop> main_loop_;
  mutable std::mutex mutex_;
  std::optional<RunningApp> frontmost_;
  std::vector<RunningApp> running_;
  std::vector<InstalledApp> installed_;
  std::map<std::filesystem::path, std::string> display_names_;
  bool reduce_transparency_ = false;
  OsVersion os_version_{26, 0, 0};  // as the AppKit version the native windows report
};

}  // namespace tavo
