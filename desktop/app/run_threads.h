#pragma once
// The background threads that setup starts, detached and in this order: the
// pasteboard watcher, the maintenance thread, the copy-key listener, the
// paste guard's key tap and the one-time password-manager scan. Each keeps its own copy of the
// application handle and its own reference to the state; all of them reach
// the pages through the shell's emit to every window. They run while
// `threads->running` is on (for the program: until the process ends).
//
// The maintenance thread starts the weekly usage report, which reaches the
// maker's service through `post_json`.
//
// A thread that cannot be started is a panic, and so is an exception that
// leaves a thread's body.
//
// Thread safety: start_background_threads runs on the main thread, once,
// after the state is registered.

#include <functional>
#include <memory>

#include "desktop/app/run.h"
#include "desktop/ui/ui_app.h"
#include "desktop/usage/service_seam.h"

namespace tavo {

void start_background_threads(const UiApp& ui, const std::shared_ptr<BackgroundThreads>& threads,
                              PostJson post_json);

// Starts `body` on a detached thread counted in `threads->live`.
void start_detached(const std::shared_ptr<BackgroundThreads>& threads, std::function<void()> body);

// The maintenance thread (run_threads_maintenance.cpp: its header and the
// watcher's may not share a translation unit).
void start_maintenance_thread(const UiApp& ui, const std::shared_ptr<BackgroundThreads>& threads,
                              PostJson post_json);

}  // namespace tavo
