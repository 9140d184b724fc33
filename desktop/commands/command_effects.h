#pragma once
// What the history commands do after releasing the history lock: announce
// a change to every window, and delete the files no clip uses any more.
//
// Thread safety: call without holding any lock of AppState.

#include <cstdint>

#include "desktop/commands/dispatcher.h"

namespace tavo {

// "tavo://changed" with payload null to all windows. Without the windows'
// handle (a command run with no windows) there is nobody to tell.
void emit_changed(const CommandApp& app);

// The picture, thumbnail and icon files no clip needs: through the
// program's pruning hook when it has one, else directly.
void prune_unused_files(const CommandApp& app);

// The current time in milliseconds; a missing clock is a broken invariant.
std::int64_t now_ms(const CommandApp& app);

}  // namespace tavo
