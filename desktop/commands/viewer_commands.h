#pragma once
// The picture viewer's commands (the viewer window itself is the windows'
// code, desktop/ui/windows.h):
//   viewer_picture   the picture the viewer shows, {"id", "width",
//                    "height", "bytes", "key"}, or null when it shows none
//                    or its clip is gone or expired
//   hide_viewer      closes the viewer and tells the panel with
//                    "tavo://viewer-closed" (payload null); null
//   open_image       {id}: writes the picture as a PNG file into the cache's
//                    opened-pictures folder, opens it with the default
//                    application and hides the panel; null, or
//                    "clip {id} not found", "the picture is missing: {cause}"
//                    or the opener's error text
//
// The copies are decrypted pictures of the user's history: the folder is
// made owner-only (0700) and each copy is created owner-only (0600).
// Copies an hour old or older go whenever another picture is opened.
//
// Locks: the viewer slot and the history engine one after the other, each
// only while copying; no lock while files are read, written or opened.

#include <filesystem>
#include <string>

#include "desktop/commands/dispatcher.h"
#include "desktop/platform/request.h"

namespace tavo {

void handle_viewer_picture(const CommandApp& app, Request request);
void handle_hide_viewer(const CommandApp& app, Request request);
void handle_open_image(const CommandApp& app, Request request);

// "Tavo {width}x{height} {key}.png": the copy's name in the folder.
std::string opened_picture_name(std::uint32_t width, std::uint32_t height, std::string_view key);

}  // namespace tavo
