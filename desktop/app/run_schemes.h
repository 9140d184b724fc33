#pragma once
// The shell's handlers of the "clipimage" and "appicon" schemes over the
// program's own (desktop/capture/schemes.h). Until setup has registered the
// state every request answers 404, as for an unknown picture.
//
// Thread safety: the handlers run on the shell's worker threads, any number
// at once; they look the state up per request.

#include <memory>

#include "desktop/state/app_state.h"
#include "desktop/platform/platform.h"
#include "desktop/platform/shell.h"

namespace tavo {

SchemeHandler clip_image_handler(std::shared_ptr<StateRegistry> registry, Platform platform);
SchemeHandler app_icon_handler(std::shared_ptr<StateRegistry> registry, Platform platform);

}  // namespace tavo
