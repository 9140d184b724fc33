#pragma once
// The panel's copy and paste commands:
//   copy        {id, opposite?}: the clip onto the pasteboard; hides the
//               panel; null
//   copy_many   {ids}: the clips' texts joined; hides the panel; null
//   paste       {id, confirmed?, opposite?}: a PasteWarning when the paste
//               guard holds it back, else the clip onto the pasteboard and
//               the paste keystroke into the target; null
//   paste_many  {ids, confirmed?}: the same for the joined texts
// Errors are answered as their texts; the panel then stays open.
//
// Thread safety: as handler.h (the main thread); the keystroke goes from a
// short-lived thread of its own (desktop/paste/send_paste.h).

#include "desktop/commands/dispatcher.h"
#include "desktop/platform/request.h"

namespace tavo {

void handle_copy(const CommandApp& app, Request request);
void handle_copy_many(const CommandApp& app, Request request);
void handle_paste(const CommandApp& app, Request request);
void handle_paste_many(const CommandApp& app, Request request);

}  // namespace tavo
