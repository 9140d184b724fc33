#pragma once
// AppState: the one record that every window handler, command, menu action
// and background thread of the program shares. The setup sequence builds it
// once, after the folders, the configuration and the history are ready, and
// registers it; from then on code reaches it through app_state(). It lives
// until the process ends and is never replaced.
//
// The record is a set of independent parts. Each part that changes after
// start-up has its own lock (Guarded) or is a single atomic word; there is
// no lock over the whole record. The folder paths and the file keys are
// fixed when the record is built.
//
// Lock rule: a thread holds at most one part's lock at a time, copying out
// or changing what it needs and releasing it before it takes the next. The
// one exception is file pruning, which takes icon_memory while it holds
// history_engine; so history_engine comes before icon_memory, and nothing
// takes history_engine while it holds any other part's lock. The history
// core runs entirely under the history_engine lock.
//
// Each atomic part is one word that publishes nothing else: plain loads and
// stores suffice (exchanges where the old value matters; ignore_next_copy
// is consumed with a compare-and-exchange from true to false).
//
// Thread safety: every member may be used from any thread as described.
// Ownership: shared (std::shared_ptr) by the registry and whoever looked it
// up; not copyable or movable.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/engine.h"
#include "core/vault.h"
#include "desktop/state/app_state_guarded.h"
#include "desktop/state/app_state_records.h"
#include "desktop/state/config.h"
#include "desktop/state/update_policy.h"

namespace tavo {

// A switch shared with a thread that keeps its own reference to it (the
// copy-key listener, the paste guard's key tap) and reads it on each check.
using SharedSwitch = std::shared_ptr<std::atomic<bool>>;

// What the setup sequence fixes when it builds the record.
struct AppStateInit {
  std::filesystem::path config_path;
  std::filesystem::path icons_dir;
  std::filesystem::path images_dir;
  std::filesystem::path opened_pictures_dir;
  VaultKeys file_keys;
  Engine history_engine;
  bool history_saved = true;
  Config config;
  Policy policy;                             // from "update-policy.json", or the empty policy
  std::optional<std::string> found_version;  // from "update-available.json"
  std::optional<MoveOffer> move_offer;
};

class AppState {
 public:
  // Every part not given in `init` takes its start value. The two switches
  // follow the configuration: fast append its fast_append, the guard's keys
  // warn_paste and warn_paste_keys both on.
  explicit AppState(AppStateInit init);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Fixed after setup; the folders may not exist yet (their writers make them).
  const std::filesystem::path config_path;
  const std::filesystem::path icons_dir;
  const std::filesystem::path images_dir;
  const std::filesystem::path opened_pictures_dir;

  const SharedSwitch fast_append_switch;
  const SharedSwitch guard_keys_switch;

  Guarded<std::optional<PendingGuard>> pending_guard;
  Guarded<Engine> history_engine;
  Guarded<Config> config;
  Guarded<std::optional<PasteTarget>> paste_target;
  Guarded<std::optional<std::int64_t>> last_usage_attempt;
  Guarded<LastCapture> last_capture;
  std::atomic<std::int64_t> ignore_next_count{0};
  std::atomic<bool> capture_paused{false};
  std::atomic<bool> ignore_next_copy{false};
  // -1 matches no real change count: no own write yet.
  std::atomic<std::int64_t> own_write_count{-1};
  // Keyed by bundle identifier, compared byte for byte.
  Guarded<std::map<std::string, IconEntry, std::less<>>> icon_memory;
  // Seal and open the picture, thumbnail and icon files of the open history.
  const VaultKeys file_keys;
  Guarded<std::optional<TrayMenu>> tray_menu;
  Guarded<std::optional<PendingUpdate>> pending_update;
  std::atomic<std::int64_t> last_update_check{0};
  Guarded<CopyKeyState> copy_key_state;
  Guarded<NoticeState> notice_state;
  Guarded<std::optional<std::string>> found_version;
  Guarded<StartState> start_state;
  // False exactly when history_engine holds the in-memory fallback history.
  std::atomic<bool> history_saved;
  // True from a copy that could not be stored (a full disk, a folder that
  // cannot be written) until a later copy is stored again: the history is
  // then not being saved either, whatever history_saved says.
  std::atomic<bool> storing_fails{false};
  std::atomic<bool> installing{false};

  // The picture the viewer shows, empty while it shows none.
  Guarded<std::optional<ViewerPicture>> viewer_slot;
  // The opaque text that identifies the user to the maker's service.
  Guarded<std::optional<std::string>> account_token;
};

// The shell's managed-state registry: holds the one AppState of the
// process. Thread safety: all methods may be called from any thread; each
// holds the registry's lock only for the moment of its look-up.
class StateRegistry {
 public:
  StateRegistry() = default;
  StateRegistry(const StateRegistry&) = delete;
  StateRegistry& operator=(const StateRegistry&) = delete;

  // Places `state` in the registry. When a record is registered already,
  // the new one is discarded, the first stays, and the answer is false.
  bool manage(std::shared_ptr<AppState> state);

  std::shared_ptr<AppState> find() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<AppState> state_;
};

// The registered AppState, or null before setup registered it.
std::shared_ptr<AppState> app_state(const StateRegistry& registry);

// The registered AppState. No record is a programming error (setup registers
// it before any window, thread or event can ask): a panic.
std::shared_ptr<AppState> expect_app_state(const StateRegistry& registry);

}  // namespace tavo
