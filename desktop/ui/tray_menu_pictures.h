#pragma once
// The menu-bar icon's two pictures, embedded in the program: 44 x 44 pixel
// RGBA PNGs drawn as template images (only the alpha channel counts).
// Immutable; any thread.

#include "desktop/platform/error.h"

namespace tavo {

// The plain glyph, or (crossed) the glyph with a diagonal stroke shown while
// capture is paused or the next copy is to be ignored.
ByteView tray_picture(bool crossed);

}  // namespace tavo
