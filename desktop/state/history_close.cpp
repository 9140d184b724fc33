/*
 * Closes the history database connection while holding the engine lock, returning the database's
 * error message on failure.
 */
#include "desktop/state/history_close.h"

namespace tavo {

std::expected<void, std::string> close_history(AppState& state) {
  auto engine = state.history_engine.lock();
  if (auto closed = engine->database.connection.close(); !closed) return std::unexpected(closed.error().message);
  return {};
}

}  // namespace tavo
