#pragma once
// The form of one command's handler and of a row of the command table.
//
// A handler owns the request it is given: it reads the arguments it needs
// (desktop/commands/args.h), does the work and answers through the request's
// responder exactly once. A command that is not a task runs on the thread
// of invoke_handler; a task command's handler runs on a runtime thread.

#include <span>
#include <string_view>

#include "desktop/commands/dispatcher.h"
#include "desktop/platform/request.h"

namespace tavo {

using CommandHandler = void (*)(const CommandApp& app, Request request);

struct CommandEntry {
  std::string_view name;
  CommandRun run;
  CommandHandler handler;  // null: not built yet, so not handled
};

// Routing over a given table: what invoke_handler does over the program's
// table (tests route over tables of their own).
bool dispatch_with(std::span<const CommandEntry> table, const CommandApp& app, Request& request);

}  // namespace tavo
