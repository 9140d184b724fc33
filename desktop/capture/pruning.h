#pragma once
// File pruning: brings the picture, thumbnail and icon folders back in line
// with the history. Clips come and go; their files stay on disk until this
// removes them: picture and thumbnail files no clip refers to, icon files of
// applications that neither a clip nor the ignore list names, leftovers of
// interrupted writes, and the icons held in memory for applications that no
// longer matter. It also keeps the opened-pictures folder short.
//
// Nothing here reports a failure: a folder that cannot be listed, an entry
// that cannot be read or a deletion that fails (a sub-folder, a permission)
// is skipped and tried again at the next run. Entries are deleted as files
// (never as folders), under their own names as listed; names are compared
// as text with invalid UTF-8 replaced by U+FFFD.
//
// Thread safety: prune_files takes the config lock alone, then the
// history_engine lock for the whole file work, and icon_memory inside it
// (the one nested lock of the program), so its caller must hold none of
// them. Holding the engine lock keeps it from overlapping a capture that is
// writing picture files. prune_folder and remove_old_files take no lock.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace tavo {

class AppState;
class Clock;

// Deletes, in icons_dir, images_dir and opened_pictures_dir, what no clip
// and no ignored application needs, and forgets icons in memory of bundles
// that neither names. `clock` gives the time for the opened-pictures folder.
void prune_files(AppState& state, Clock& clock);

// Deletes every entry of `folder` except the ".png" files whose name, less
// ".png", up to its first blank, begins some wanted name. With no wanted
// names every entry goes (the setup sequence empties a folder this way).
void prune_folder(const std::filesystem::path& folder, std::span<const std::string> wanted);

// Deletes each entry of `folder` whose modification time (links not
// followed) lies 3600 whole seconds or more before `now_ms`. Entries in the
// future, entries that cannot be examined and a folder that cannot be listed
// are left alone.
void remove_old_files(const std::filesystem::path& folder, std::int64_t now_ms);

}  // namespace tavo
