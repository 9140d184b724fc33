#pragma once
// The records kept in the parts of the application state (app_state.h) on
// behalf of the code that writes and reads them: the paste target, the
// paste guard's two records, the copy-key timing, the icon cache entries,
// the menu-bar menu, the update state, the viewer's picture and the start
// decisions. Plain values; each lives under its part's lock.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/guard/verdict.h"
#include "core/vault.h"
#include "desktop/state/update_policy.h"

namespace tavo {

// The application that was in front when the panel was last shown; the
// paste goes back to it.
struct PasteTarget {
  std::optional<std::string> bundle;  // bundle identifier, when it has one
  std::optional<std::string> name;    // localised name, when it has one
  std::int32_t pid = 0;
  bool operator==(const PasteTarget&) const = default;
};

// What the paste guard knows about the text now on the pasteboard.
struct LastCapture {
  static constexpr std::uint64_t kOther = 0;   // captured, not stored as a clip of its own
  static constexpr std::uint64_t kStored = 1;  // a clip stored, refreshed, replaced or pasted
  static constexpr std::uint64_t kNone = 2;    // nothing captured yet

  std::uint64_t state = kNone;
  std::int64_t clip_id = 0;       // meaningful with kStored
  std::int64_t change_count = 0;  // the pasteboard change count it belongs to
  GuardVerdict verdict = kEmptyVerdict;  // the guard's verdict for that text
  // kStored only: this copy inserted the clip. A refreshed or replaced clip,
  // or one pasted from the panel, was in the history before and may be
  // pinned or filed, so declining the paste must not delete it.
  bool inserted = false;
  bool operator==(const LastCapture&) const = default;
};

// Where the guard card points, in points from the top-left of the main
// screen, y growing downwards.
struct GuardAnchor {
  enum class Kind : std::uint8_t { Window = 0, Caret = 1, None = 2 };
  Kind kind = Kind::None;
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const GuardAnchor&) const = default;
};

// The one held-back paste into a terminal.
struct PendingGuard {
  std::string bundle;             // the application the paste was meant for
  std::int64_t change_count = 0;  // pasteboard change count at the key press
  std::int64_t created_ms = 0;
  std::string line;               // the text line the card shows; empty until filled
  std::optional<std::string> app; // the target's localised name
  GuardAnchor anchor;
  std::int64_t id = 0;            // equal to created_ms; the expiry compares it
  bool run_dialog = false;
  bool address_bar = false;
  bool command = false;           // a risky command from a paste source
  bool hidden = false;            // the text holds hidden characters
  bool precise = false;           // the card points at the text caret
  std::uint8_t reason = 255;      // the guard's reason code, 255 for none
  bool operator==(const PendingGuard&) const = default;
};

// Time stamps of the copy-key listener, read by the watcher.
struct CopyKeyState {
  std::optional<std::uint64_t> last_copy_ms;    // last Command-C not part of a double copy
  std::optional<std::uint64_t> double_copy_ms;  // second press of the latest double copy
  bool operator==(const CopyKeyState&) const = default;
};

// An application icon the appicon scheme has rendered, or the time it
// failed to (asked again within a minute, it answers "not found" at once).
struct IconFound {
  Bytes png;
  bool operator==(const IconFound&) const = default;
};
struct IconMissing {
  std::int64_t at_ms = 0;
  bool operator==(const IconMissing&) const = default;
};
using IconEntry = std::variant<IconFound, IconMissing>;

// Platform menu objects, declared by the menu-bar service.
class Menu;
class MenuItem;

// The menu-bar icon's menu and the items the program changes later.
struct TrayMenu {
  std::string update_label = "Install update {version} …";
  std::shared_ptr<MenuItem> open;
  std::shared_ptr<MenuItem> pause;         // check item
  std::shared_ptr<MenuItem> skip_next;     // check item; replaced when its shortcut changes
  std::shared_ptr<MenuItem> clear_recent;
  std::shared_ptr<MenuItem> settings;
  std::shared_ptr<MenuItem> quit;
  std::shared_ptr<Menu> menu;
  std::shared_ptr<MenuItem> update;        // not in the menu until an update is shown
  bool update_shown = false;
};

// The installer's record of the update the last successful check found.
struct PendingUpdate {
  std::string version;
  std::optional<std::string> notes;
  std::string download_url;
  std::string signature;
  bool operator==(const PendingUpdate&) const = default;
};

// The update policy in force and when its notice was last put off.
struct NoticeState {
  Policy policy;
  std::optional<std::int64_t> snoozed_at;
  bool operator==(const NoticeState&) const = default;
};

// The picture the viewer shows.
struct ViewerPicture {
  std::int64_t id = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bytes = 0;
  std::string key;  // short_id of the picture's hash: the scheme's access key
  bool operator==(const ViewerPicture&) const = default;
};

// The offer to move the program into the Applications folder.
struct MoveOffer {
  // Running from a mounted, read-only disk image.
  struct DiskImage {
    std::filesystem::path app_path;     // the bundle as the user opened it
    std::filesystem::path mount_point;  // the volume's mount point under "/Volumes"
    bool operator==(const DiskImage&) const = default;
  };
  // Running from a randomised (translocated) location.
  struct Elsewhere {
    std::filesystem::path app_path;  // the original path when known, else where it runs
    bool trash_original = false;     // the original path is known
    bool operator==(const Elsewhere&) const = default;
  };
  std::variant<DiskImage, Elsewhere> where;
  bool operator==(const MoveOffer&) const = default;
};

// Decisions taken once at start.
struct StartState {
  std::optional<MoveOffer> move_offer;  // taken out when offered: at most once per run
  bool open_settings_at_start = false;
  bool operator==(const StartState&) const = default;
};

}  // namespace tavo
