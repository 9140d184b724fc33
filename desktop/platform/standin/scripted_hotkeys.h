#pragma once
// System-wide shortcuts as a test scripts them. A shortcut can be marked as
// held by another application (registering it then fails as on macOS), and
// a press or release of a shortcut can be injected: it reaches the handler
// through the main loop, as the system's event would, and only when the
// program holds the shortcut.
//
// Records "hotkeys.register", "hotkeys.unregister" (detail: the canonical
// shortcut text) and "hotkeys.unregister_all"; the three can be made to
// fail and are main-thread only (a call elsewhere is a violation and
// fails). After every change the registered set is announced as
// {"type": "hotkeys", "registered": [texts in registration order]}.
//
// Thread safety: every method may be called from any thread.

#include <memory>
#include <mutex>
#include <vector>

#include "desktop/platform/hotkeys.h"
#include "desktop/platform/main_loop.h"
#include "desktop/platform/standin/announce.h"
#include "desktop/platform/standin/recorder.h"

namespace tavo {

inline constexpr std::string_view kShortcutTakenError = "the shortcut is held by another application";
inline constexpr std::string_view kShortcutHeldError = "the shortcut is registered already";
inline constexpr std::string_view kShortcutNotHeldError = "the shortcut is not registered";

class ScriptedHotkeys final : public HotkeyService {
 public:
  ScriptedHotkeys(std::shared_ptr<Recorder> recorder, std::shared_ptr<MainLoop> main_loop);

  void set_handler(Handler handler) override;
  bool is_registered(const Shortcut& shortcut) override;
  std::expected<void, PlatformError> register_shortcut(const Shortcut& shortcut) override;
  std::expected<void, PlatformError> unregister_shortcut(const Shortcut& shortcut) override;
  std::expected<void, PlatformError> unregister_all() override;

  // Another application takes (or gives back) `shortcut`.
  void take_by_other_app(const Shortcut& shortcut);
  void release_by_other_app(const Shortcut& shortcut);

  // The user presses (or releases) `shortcut`. False, and nothing happens,
  // when the program does not hold it or the event could not be posted.
  bool press(const Shortcut& shortcut, HotkeyState state = HotkeyState::Pressed);

  // What the program holds, in registration order.
  std::vector<Shortcut> registered() const;

  void set_announcer(StandinAnnouncer announcer);

 private:
  void announce();

  const std::shared_ptr<Recorder> recorder_;
  const std::shared_ptr<MainLoop> main_loop_;
  std::recursive_mutex announce_mutex_;  // taken before mutex_, never after
  mutable std::mutex mutex_;
  std::shared_ptr<Handler> handler_;
  std::vector<Shortcut> registered_;
  std::vector<Shortcut> taken_;
  StandinAnnouncer announcer_;
};

}  // namespace tavo
