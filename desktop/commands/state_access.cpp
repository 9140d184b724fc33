/*
 * Returns the registered application state to handlers, and panics when none has been registered.
 */
#include "desktop/commands/state_access.h"

#include "core/panic.h"

namespace tavo {

AppState& state_of(const CommandApp& app) {
  if (!app.state) panic("the application state was requested before it was registered");
  return *app.state;
}

}  // namespace tavo
