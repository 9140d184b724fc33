#pragma once
// The guard card's commands (the "guard" window only):
//   guard_view    {}: the held-back paste's GuardView, or null
//   place_guard   {height}: sizes, places and shows the card for the page's
//                 measured height; true when it went above the caret
//   answer_guard  {paste}: hides the card and forgets the held paste; with
//                 paste true pastes it (when the pasteboard and the focused
//                 application are still the held paste's), with paste false
//                 empties the pasteboard and deletes the clip this very copy
//                 added to the history (never a pinned or filed one, nor one
//                 that was there before); null
//
// Thread safety: as handler.h (the main thread). The pending guard is taken
// out before anything else happens, so a concurrent expiry or key press
// finds nothing to act on; no two locks are held together.

#include "desktop/commands/dispatcher.h"
#include "desktop/platform/request.h"

namespace tavo {

void handle_guard_view(const CommandApp& app, Request request);
void handle_place_guard(const CommandApp& app, Request request);
void handle_answer_guard(const CommandApp& app, Request request);

}  // namespace tavo
