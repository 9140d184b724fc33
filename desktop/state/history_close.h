#pragma once
// The last thing the program does with its history before it ends: under
// the engine lock, so no write is cut in half, the database's log is moved
// into the main file and the connection closed. Afterwards every history
// operation fails with a database error instead of writing; a copy seen
// after this point is not kept, as none is after the process ended.
//
// Thread safety: any thread; takes history_engine alone.

#include <expected>
#include <string>

#include "desktop/state/app_state.h"

namespace tavo {

// The database's error text when the log could not be emptied or the
// connection stays open.
std::expected<void, std::string> close_history(AppState& state);

}  // namespace tavo
