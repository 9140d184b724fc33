#pragma once
// The commands that act on single clips and on the history as a whole,
// apart from searching, copying and pasting:
//   clip_text      {id}: the whole text of a plain text clip
//   edit_clip      {id, original, text}: the clip's id after the edit (a new
//                  negative id when the text became a secret)
//   save_combined  {ids}: the id of the stored (or refreshed) joined clip
//   delete         {id}: null; unused picture and icon files go afterwards
//   toggle_pin     {id}: the new pinned state (a secret stays unpinned)
//   set_expiry     {id, expiry}: null
//   files_exist    {id}: one flag per file path of a file clip
//   history_saved  whether the history is kept in the database file
//   clear_history  the number of clips removed; "tavo://changed" after it
//
// Each runs to completion on the calling thread and takes the history lock
// once; the history operations write the database first and change memory
// only after the write succeeded. File pruning, the disk checks of
// files_exist and events run after the lock is released.
//
// Thread safety: as handler.h.

#include "desktop/commands/dispatcher.h"
#include "desktop/platform/request.h"

namespace tavo {

void handle_clip_text(const CommandApp& app, Request request);
void handle_edit_clip(const CommandApp& app, Request request);
void handle_save_combined(const CommandApp& app, Request request);
void handle_delete(const CommandApp& app, Request request);
void handle_toggle_pin(const CommandApp& app, Request request);
void handle_set_expiry(const CommandApp& app, Request request);
void handle_files_exist(const CommandApp& app, Request request);
void handle_history_saved(const CommandApp& app, Request request);
void handle_clear_history(const CommandApp& app, Request request);

}  // namespace tavo
