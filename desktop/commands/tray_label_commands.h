#pragma once
// set_tray_labels {labels}: the panel page, once it has chosen its
// language, puts the translated texts on the menu-bar menu's items (open,
// pause, ignore next copy, delete recent, settings, quit, in this order; a
// text that cannot be set is skipped) and stores the update item's
// template, whose "{version}" takes a found update's version. When an
// update is pending, its item shows the new text at once. Without a menu
// (the icon could not be made at start) the texts are dropped. Null.
//
// Locks: the menu alone; then the update state, inside which the update
// item takes the menu again (update state before menu, never the reverse).

#include "desktop/commands/dispatcher.h"
#include "desktop/platform/request.h"

namespace tavo {

void handle_set_tray_labels(const CommandApp& app, Request request);

}  // namespace tavo
