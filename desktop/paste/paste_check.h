#pragma once
// The panel's own paste guard: before a paste from the panel, whether the
// text needs a second confirmation because it goes to a terminal (or the
// Windows run dialog or address bar) and looks like a risky command or
// hides invisible characters. The page shows the warning and, when the
// user confirms, sends the same command again with `confirmed` true.
//
// Thread safety: any thread; takes the configuration, paste-target and
// history locks one at a time.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "desktop/state/app_state.h"

namespace tavo {

struct PasteWarning {
  std::optional<std::string> app;  // the target's name; null for the run dialog
  bool run_dialog = false;
  bool command = false;
  std::uint8_t reason = 255;  // a GuardReason code, 255 for none
  bool hidden = false;
  bool operator==(const PasteWarning&) const = default;
};

// {"app", "run_dialog", "command", "reason", "hidden"} in that order.
nlohmann::ordered_json paste_warning_json(const PasteWarning& warning);

// Whether a copy or paste writes the clip's stored formats: the setting
// `strip_formatting` equals `opposite`.
bool use_formatting(AppState& state, bool opposite);

// The warning for pasting `ids` into the paste target, or none.
std::optional<PasteWarning> check_paste(AppState& state, std::span<const std::int64_t> ids, bool confirmed,
                                        std::int64_t now);

// The paste target's bundle identifier, when there is one.
std::optional<std::string> paste_target_bundle(AppState& state);

}  // namespace tavo
