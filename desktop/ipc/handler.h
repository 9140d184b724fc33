#pragma once
// The form of one command's handler, as the dispatcher's table holds it.
//
// A handler owns the request it is given: it reads the arguments it needs
// (desktop/ipc/args.h), does the work and answers through the request's
// responder exactly once. A command that is not a task runs on the thread
// of invoke_handler; a task command's handler runs on a runtime thread.

#include "desktop/ipc/dispatcher.h"
#include "desktop/ipc/request.h"

namespace tavo {

using CommandHandler = void (*)(const CommandApp& app, Request request);

}  // namespace tavo
