#pragma once
// The system's view of applications: which one is in front, which run,
// which are installed where, what their icons look like, and bringing one to
// the front.
//
// Thread safety: frontmost_app and activate are main-thread only (other
// threads ask through MainLoop, see call_on_main); called elsewhere they
// answer nothing / false. Every other method may be called from any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/platform/error.h"

namespace tavo {

// How an application presents itself: with a Dock icon and menus
// (Regular), as a menu-bar or background helper (Accessory), or not at all.
enum class ActivationPolicy : std::uint8_t { Regular = 0, Accessory = 1, Prohibited = 2 };

struct RunningApp {
  std::optional<std::string> name;    // localised name
  std::optional<std::string> bundle;  // bundle identifier
  std::int32_t pid = 0;
  ActivationPolicy policy = ActivationPolicy::Regular;
  bool operator==(const RunningApp&) const = default;
};

struct OsVersion {
  std::int64_t major = 0;
  std::int64_t minor = 0;
  std::int64_t patch = 0;
  bool operator==(const OsVersion&) const = default;
};

class Workspace {
 public:
  virtual ~Workspace() = default;

  // The application in front (the one receiving key presses), if any.
  virtual std::optional<RunningApp> frontmost_app() = 0;

  // Every running application, in the system's order.
  virtual std::vector<RunningApp> running_apps() = 0;

  // The running application with process identifier `pid`, if any.
  virtual std::optional<RunningApp> app_with_pid(std::int32_t pid) = 0;

  // Brings the running application `pid` to the front. False when no
  // running application has that pid.
  virtual bool activate(std::int32_t pid) = 0;

  // Where the application with bundle identifier `bundle` is installed.
  virtual std::optional<std::filesystem::path> app_path(std::string_view bundle) = 0;

  // The name the Finder shows for `path` (for an application bundle usually
  // its name, with or without ".app").
  virtual std::optional<std::string> display_name(const std::filesystem::path& path) = 0;

  // The Finder icon of the file or bundle at `path`, rendered at
  // `size` x `size` points and encoded as PNG.
  virtual std::optional<Bytes> icon_png(const std::filesystem::path& path, int size) = 0;

  // The user's accessibility setting "Reduce transparency".
  virtual bool reduce_transparency() = 0;

  // The operating system's version.
  virtual OsVersion os_version() = 0;
};

}  // namespace tavo
