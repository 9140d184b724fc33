#pragma once
// The argument records that commands read from the pages, beside the plain
// kinds (integers, flags, texts, lists) of desktop/commands/args.h. Plain values;
// their JSON forms are read by args.cpp.

#include <cstdint>
#include <string>

#include "core/expiry.h"

namespace tavo {

// set_expiry's `expiry` is ExpiryArg (core/expiry.h), shared with the
// history operation: {"kind": "after", "secs": n}, {"kind": "after_paste"}
// or {"kind": "never"}; also ["after", n], ["after_paste"], ["never"].

// set_tray_labels's `labels`: the menu-bar menu's texts in the page's
// language. `update` holds "{version}" where a found update's version goes.
struct TrayLabels {
  std::string open;
  std::string pause;
  std::string skip_next;
  std::string clear_recent;
  std::string settings;
  std::string quit;
  std::string update;
  bool operator==(const TrayLabels&) const = default;
};

// offer_move's `texts`: the translated texts of the move offer and of its
// failure alert.
struct Texts {
  std::string title;
  std::string disk_image;
  std::string elsewhere;
  std::string move_button;
  std::string keep_button;
  std::string failed_title;
  std::string failed;
  std::string ok_button;
  bool operator==(const Texts&) const = default;
};

// request_permission's `permission`: "paste" is accessibility, "keys" input
// monitoring.
enum class PermissionName : std::uint8_t { kPaste, kKeys };

}  // namespace tavo
