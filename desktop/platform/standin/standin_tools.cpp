/*
 * Plays command-line tools in-process for tests. Each call is recorded first, and the recorder may
 * then inject a start failure. run prefers an exit forced by end_with for that program, then
 * emulates ditto and xattr, and otherwise reports ENOENT. spawn_detached accepts only /bin/sh and
 * records what the relaunch would do. The forced_ map is shared between end_with and run under
 * mutex_.
 */
#include "desktop/platform/standin/standin_tools.h"

#include <cerrno>
#include <string>
#include <system_error>

namespace tavo {

namespace fs = std::filesystem;

namespace {

// Example: "/usr/bin/ditto" with {"a", "b"} gives "/usr/bin/ditto a b"; arguments are not quoted.
std::string joined(const fs::path& program, const std::vector<std::string>& args) {
  std::string out = program.string();
  for (const auto& a : args) out += " " + a;
  return out;
}

PlatformError not_found() { return os_error(ENOENT); }

const ToolExit kSuccess{true, "exit status: 0"};
const ToolExit kFailure{false, "exit status: 1"};

ToolExit ditto(const std::vector<std::string>& args) {
  if (args.size() != 2) return kFailure;
  std::error_code ec;
  // symlink_status, so a source that is a dangling link still counts as existing.
  if (!fs::exists(fs::symlink_status(args[0], ec))) return kFailure;
  // Its error is overwritten, since fs::copy clears or sets the same ec; only the copy decides the
  // result.
  fs::create_directories(fs::path(args[1]).parent_path(), ec);
  fs::copy(args[0], args[1], fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  return ec ? kFailure : kSuccess;
}

}  // namespace

StandinTools::StandinTools(std::shared_ptr<Recorder> recorder) : recorder_(std::move(recorder)) {}

void StandinTools::end_with(const fs::path& program, ToolExit exit) {
  std::lock_guard lock(mutex_);
  // A later call for the same program replaces the earlier exit.
  forced_.insert_or_assign(program, std::move(exit));
}

std::expected<ToolExit, PlatformError> StandinTools::run(const fs::path& program,
                                                         const std::vector<std::string>& args) {
  // Recorded before the failure check, so failed starts appear in the record too.
  recorder_->record("tools.run", joined(program, args));
  if (recorder_->should_fail("tools.run")) return std::unexpected(PlatformError{injected_failure("tools.run")});
  {
    std::lock_guard lock(mutex_);
    // A forced exit wins over the emulation, even for programs that would otherwise be ENOENT.
    if (auto it = forced_.find(program); it != forced_.end()) return it->second;
  }
  if (program == "/usr/bin/ditto") return ditto(args);
  if (program == "/usr/bin/xattr") return kSuccess;
  return std::unexpected(not_found());
}

std::expected<void, PlatformError> StandinTools::spawn_detached(const fs::path& program,
                                                                const std::vector<std::string>& args) {
  recorder_->record("tools.spawn_detached", joined(program, args));
  if (recorder_->should_fail("tools.spawn_detached")) {
    return std::unexpected(PlatformError{injected_failure("tools.spawn_detached")});
  }
  if (program != "/bin/sh") return std::unexpected(not_found());
  // The relaunch script's arguments: -c SCRIPT sh PID VOLUME DEST.
  if (args.size() == 6 && args[0] == "-c") {
    // PID is not waited on, and an empty VOLUME skips the detach record; any other argument shape
    // records only the spawn.
    if (!args[4].empty()) recorder_->record("tools.hdiutil", "detach -quiet " + args[4]);
    recorder_->record("tools.open", args[5]);
  }
  return {};
}

}  // namespace tavo
