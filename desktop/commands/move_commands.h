#pragma once
// offer_move {texts}: the panel page hands over the translated texts of the
// move into Applications once it has chosen its language. When start-up
// left an offer, the command takes it (so it is offered once per run) and
// has the move worker ask the user on the main thread: at once when the
// command runs there, with its modal alerts, else posted to the event loop.
// Answers null, with or without an offer.
//
// Thread safety: as handler.h.

#include <memory>

#include "desktop/commands/dispatcher.h"
#include "desktop/platform/request.h"
#include "desktop/usage/move_to_applications.h"

namespace tavo {

struct UiApp;

// The worker's handle from the application's: the product name and
// identifier of the context, the start-up checks and quitting of the
// windows' code, this process's id.
MoveApp move_app_of(const Platform& platform, const std::shared_ptr<const UiApp>& ui);

void handle_offer_move(const CommandApp& app, Request request);

}  // namespace tavo
