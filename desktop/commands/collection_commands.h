#pragma once
// The commands that create, rename, recolour and delete collections and
// file a clip into one or take it out:
//   create_collection   {name, color}: the new collection's id
//   rename_collection   {id, name}: null
//   recolor_collection  {id, color}: null
//   delete_collection   {id}: null; its clips stay, in no collection
//   set_collection      {id, collection}: null (collection null takes the
//                       clip out)
//
// Each takes the history lock once, from the first look-up to the change
// in memory, so names and positions are decided under it; the database is
// written first and memory changed only after the write succeeded. After a
// success, and only then, "tavo://changed" goes to every window once the
// lock is released.
//
// Thread safety: as handler.h.

#include <optional>
#include <string>
#include <string_view>

#include "desktop/commands/dispatcher.h"
#include "desktop/platform/request.h"

namespace tavo {

// The colour trimmed of white space when it is "#" and 3, 6 or 8 ASCII
// hexadecimal digits; none otherwise.
std::optional<std::string> checked_color(std::string_view color);

void handle_create_collection(const CommandApp& app, Request request);
void handle_rename_collection(const CommandApp& app, Request request);
void handle_recolor_collection(const CommandApp& app, Request request);
void handle_delete_collection(const CommandApp& app, Request request);
void handle_set_collection(const CommandApp& app, Request request);

}  // namespace tavo
