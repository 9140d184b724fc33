#pragma once
// The command-line tools of the move into Applications, played in-process:
//   /usr/bin/ditto SRC DST   copies the folder tree SRC to DST (links kept
//                            as links); exit status 1 when that fails
//   /usr/bin/xattr …         changes nothing; exit status 0
//   /bin/sh -c SCRIPT sh PID VOLUME DEST, started detached: the relaunch;
//                            it does not wait for PID, records
//                            "tools.hdiutil" ("detach -quiet VOLUME") when
//                            VOLUME is not empty, then "tools.open" (DEST)
// Any other program cannot be started ("No such file or directory").
//
// Records "tools.run" and "tools.spawn_detached" with the program and its
// arguments joined by blanks; both can be made to fail to start. A test can
// also make a program end unsuccessfully without doing anything.
//
// Thread safety: every method may be called from any thread.

#include <map>
#include <memory>
#include <mutex>

#include "desktop/platform/standin/recorder.h"
#include "desktop/platform/tools.h"

namespace tavo {

class StandinTools final : public Tools {
 public:
  explicit StandinTools(std::shared_ptr<Recorder> recorder);

  std::expected<ToolExit, PlatformError> run(const std::filesystem::path& program,
                                             const std::vector<std::string>& args) override;
  std::expected<void, PlatformError> spawn_detached(const std::filesystem::path& program,
                                                    const std::vector<std::string>& args) override;

  // Every later run of `program` ends so, doing nothing.
  void end_with(const std::filesystem::path& program, ToolExit exit);

 private:
  const std::shared_ptr<Recorder> recorder_;
  std::mutex mutex_;
  std::map<std::filesystem::path, ToolExit> forced_;
};

}  // namespace tavo
