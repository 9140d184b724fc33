#pragma once
// Application icons for the pages, by bundle identifier, with the memory of
// the appicon scheme (AppState::icon_memory). An icon is rendered at most
// once while its entry stays in memory; an identifier with no icon (an
// application that is not installed) is remembered as missing for a minute,
// so that a page listing many rows from it does not ask the workspace for
// every row. Entries are dropped by prune_files once no clip and no ignored
// application names the identifier.
//
// Where an icon comes from: the sealed icon file of icons_dir (kept from an
// earlier version of the program), else the workspace's icon of the
// installed application, 64 x 64 points, as PNG. Nothing here writes a file.
//
// Thread safety: any thread. The icon_memory lock is held only for the
// look-up and for the store, never while a file is read or the workspace is
// asked, so two requests for one identifier may both render it; the later
// store wins.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/vault.h"

namespace tavo {

class AppState;
class Clock;
class Workspace;

// A failed attempt is answered "no icon" without a new attempt for this long.
inline constexpr std::int64_t kIconRetryMs = 60'000;
// The size the workspace renders icons at, in points.
inline constexpr int kIconSize = 64;

// What icon_memory says about an identifier at `now_ms`.
struct IconLookup {
  enum class Kind { Found, RecentlyMissing, Unknown };
  Kind kind = Kind::Unknown;
  Bytes png;  // with Found
};

// Found with its PNG; RecentlyMissing when an attempt failed less than a
// minute before `now_ms` (or at a time after it: the clock went back);
// Unknown when there is no entry or the failure is a minute old or more.
IconLookup look_up_icon(AppState& state, std::string_view bundle, std::int64_t now_ms);

// Stores Found with `png`, or Missing at `now_ms` when there is none,
// replacing any entry for `bundle`.
void remember_icon(AppState& state, const std::string& bundle, const std::optional<Bytes>& png,
                   std::int64_t now_ms);

// The icon of `bundle` as PNG, or nothing: from memory, else from its icon
// file, else rendered by the workspace; what was found (or that nothing
// was) is remembered.
std::optional<Bytes> app_icon(AppState& state, Workspace& workspace, Clock& clock,
                              const std::string& bundle);

}  // namespace tavo
