/*
 * Writes a text to the pasteboard, storing the change count returned by clearing it as the
 * program's own write before any type is set.
 */
#include "desktop/capture/pasteboard_writer.h"

namespace tavo {

void write_pasteboard(AppState& state, Pasteboard& pasteboard, std::string_view text, const ClipFormats& formats,
                      bool concealed) {
  state.own_write_count.exchange(pasteboard.clear());
  pasteboard.set_string(kPasteboardString, text);
  if (formats.html) pasteboard.set_data(kPasteboardHtml, *formats.html);
  if (formats.rtf) pasteboard.set_data(kPasteboardRtf, *formats.rtf);
  if (concealed) pasteboard.set_string(kConcealedMarker, "");
}

}  // namespace tavo
