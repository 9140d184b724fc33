#pragma once
// The one way the program puts a text on the general pasteboard: the plain
// string, optionally its HTML and RTF alternatives, and optionally the
// concealed marker that tells clipboard tools the text is a password. The
// change count of the write is stored in the state's own_write_count, and
// the pasteboard watcher skips the change with exactly that count, so
// nothing the program writes comes back into the history as a copy.
//
// The count is stored the moment the pasteboard is cleared (clearing is what
// moves it; writing types does not), before any type is written: a watcher
// step that sees the new count, even half-way through the write, knows it
// for the program's own. It is not read again after the write: a count that
// moved meanwhile is another application's copy and must be recorded.
//
// Thread safety: no lock is taken; the pasteboard calls are made on the
// calling thread (the watcher, which holds the history lock, and command
// handlers). own_write_count is published with one atomic exchange.

#include <string_view>

#include "core/clip_ops.h"
#include "desktop/state/app_state.h"
#include "desktop/platform/pasteboard.h"

namespace tavo {

// Marks a concealed (password) copy; the watcher reads these types too.
inline constexpr std::string_view kConcealedMarker = kPasteboardConcealed;

// Clears the pasteboard, records the new change count as the program's own
// write, then writes `text` as the plain string, the formats' HTML and RTF
// when present, and, when `concealed`, an empty string of the concealed
// marker type: in that order, nothing else. Reports no failure.
void write_pasteboard(AppState& state, Pasteboard& pasteboard, std::string_view text,
                      const ClipFormats& formats = {}, bool concealed = false);

}  // namespace tavo
