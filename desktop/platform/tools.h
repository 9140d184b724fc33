#pragma once
// The system's command-line tools that the move into Applications runs:
// "/usr/bin/ditto" copies the bundle, "/usr/bin/xattr" drops its quarantine
// mark, and "/bin/sh" runs the relaunch script, which waits for this
// process to end, detaches the disk image with "/usr/bin/hdiutil" and opens
// the new copy with "/usr/bin/open".
//
// Thread safety: every method may be called from any thread.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/platform/error.h"

namespace tavo {

// How a tool that ran has ended.
struct ToolExit {
  bool success = false;
  std::string description;  // as the system describes it: "exit status: 1"
  bool operator==(const ToolExit&) const = default;
};

class Tools {
 public:
  virtual ~Tools() = default;

  // Runs `program` with `args` and waits until it ends. An error: it could
  // not be started.
  virtual std::expected<ToolExit, PlatformError> run(const std::filesystem::path& program,
                                                     const std::vector<std::string>& args) = 0;

  // Starts `program` with `args`, its standard streams on the null device,
  // and returns without waiting. An error: it could not be started.
  virtual std::expected<void, PlatformError> spawn_detached(const std::filesystem::path& program,
                                                            const std::vector<std::string>& args) = 0;
};

}  // namespace tavo
