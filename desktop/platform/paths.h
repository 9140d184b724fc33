#pragma once
// Where the program keeps its files, as the system resolves it for the
// application identifier:
//   data folder          $HOME/Library/Application Support/<identifier>
//   configuration folder the same folder as the data folder
//   cache folder         $HOME/Library/Caches/<identifier>
//   launch agents        $HOME/Library/LaunchAgents
// Nothing here creates a folder; each answer is only a path.
//
// Thread safety: every method may be called from any thread.

#include <expected>
#include <filesystem>
#include <vector>

#include "desktop/platform/error.h"

namespace tavo {

class Paths {
 public:
  virtual ~Paths() = default;

  virtual std::expected<std::filesystem::path, PlatformError> home_dir() = 0;
  virtual std::expected<std::filesystem::path, PlatformError> data_dir() = 0;
  virtual std::expected<std::filesystem::path, PlatformError> config_dir() = 0;
  virtual std::expected<std::filesystem::path, PlatformError> cache_dir() = 0;
  virtual std::expected<std::filesystem::path, PlatformError> launch_agents_dir() = 0;

  // The running program's executable (inside its application bundle).
  virtual std::expected<std::filesystem::path, PlatformError> executable_path() = 0;

  // The folders searched for installed applications, in search order:
  // "/Applications", then $HOME/Applications when HOME is set.
  virtual std::vector<std::filesystem::path> applications_dirs() = 0;
};

}  // namespace tavo
