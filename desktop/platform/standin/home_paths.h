#pragma once
// The program's folders under $HOME, laid out as on macOS (see
// desktop/platform/paths.h). HOME is read at every call, so a test that
// points HOME at a temporary folder gets its folders there; an unset, empty
// or relative HOME cannot be resolved.
//
// Records "paths.<method>"; each method that answers an error can be made
// to fail.
//
// Thread safety: every method may be called from any thread (HOME must not
// be changed while another thread resolves a path).

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/platform/paths.h"
#include "desktop/platform/standin/recorder.h"

namespace tavo {

class HomePaths final : public Paths {
 public:
  HomePaths(std::shared_ptr<Recorder> recorder, std::string identifier);

  std::expected<std::filesystem::path, PlatformError> home_dir() override;
  std::expected<std::filesystem::path, PlatformError> data_dir() override;
  std::expected<std::filesystem::path, PlatformError> config_dir() override;
  std::expected<std::filesystem::path, PlatformError> cache_dir() override;
  std::expected<std::filesystem::path, PlatformError> launch_agents_dir() override;
  std::expected<std::filesystem::path, PlatformError> executable_path() override;
  std::vector<std::filesystem::path> applications_dirs() override;

  // The executable path to report; by default the running program's own.
  void set_executable_path(std::filesystem::path path);
  // The folder standing in for "/" when listing application folders, so a
  // test can fill its own "Applications" (default "/").
  void set_system_root(std::filesystem::path root);

 private:
  std::expected<std::filesystem::path, PlatformError> under_home(std::string_view op,
                                                                 const std::filesystem::path& rest);

  const std::shared_ptr<Recorder> recorder_;
  const std::string identifier_;
  std::mutex mutex_;
  std::optional<std::filesystem::path> executable_;
  std::filesystem::path system_root_ = "/";
};

}  // namespace tavo
