#pragma once
// The state record as the handlers reach it. Setup registers the record
// before any page can send a command, so a missing one is a broken
// invariant: a panic, never an answer.

#include "desktop/state/app_state.h"
#include "desktop/commands/dispatcher.h"

namespace tavo {

AppState& state_of(const CommandApp& app);

}  // namespace tavo
