#pragma once
// The setup hook as far as it is built: the accessory application, the
// folders, configuration and history (setup.h), the application state, and
// the panel window from the context's "popup" entry. A failure that leaves
// the program without its folders, history or panel ends it with the
// start-up failure alert and exit status 1.
//
// Thread safety: runs once, on the main thread, before the loop delivers
// any event.

#include "desktop/app/run.h"

namespace tavo {

void setup(const App& app);

}  // namespace tavo
