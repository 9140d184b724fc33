#pragma once
// Launch at login as a per-user launch agent, the way the program registers
// itself on macOS: enabling writes "<name>.plist" into the launch-agents
// folder (Paths::launch_agents_dir), an XML property list whose Label is
// the name, whose ProgramArguments hold only the program's executable
// (Paths::executable_path) and whose RunAtLoad is true; disabling removes
// it. The file is real, so a person running the stand-in can look at it.
// It is written to a temporary file and renamed into place, mode 0644 (the
// system refuses agents that others may write).
//
// Records "login_items.is_enabled", "login_items.enable" and
// "login_items.disable"; each can be made to fail. After every change the
// state is announced as {"type": "login_items", "enabled": bool}.
//
// Thread safety: every method may be called from any thread.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "desktop/platform/login_items.h"
#include "desktop/platform/paths.h"
#include "desktop/platform/standin/announce.h"
#include "desktop/platform/standin/recorder.h"

namespace tavo {

class LaunchAgentLoginItems final : public LoginItems {
 public:
  // `name` names the agent and its file ("Tavo" gives "Tavo.plist").
  LaunchAgentLoginItems(std::shared_ptr<Recorder> recorder, std::shared_ptr<Paths> paths, std::string name);

  std::expected<bool, PlatformError> is_enabled() override;
  std::expected<void, PlatformError> enable() override;
  std::expected<void, PlatformError> disable() override;

  // The agent's file, or an error when the launch-agents folder is unknown.
  std::expected<std::filesystem::path, PlatformError> agent_path() const;

  void set_announcer(StandinAnnouncer announcer);

 private:
  void announce();

  const std::shared_ptr<Recorder> recorder_;
  const std::shared_ptr<Paths> paths_;
  const std::string name_;
  std::recursive_mutex announce_mutex_;  // taken before mutex_, never after
  std::mutex mutex_;                     // one change of the file at a time
  StandinAnnouncer announcer_;
};

// The agent's property list as XML text.
std::string launch_agent_plist(std::string_view label, const std::filesystem::path& program);

}  // namespace tavo
