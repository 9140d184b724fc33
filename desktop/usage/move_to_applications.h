#pragma once
// The move into the Applications folder, offered once when the program runs
// from its disk image or from where it was downloaded. The worker asks the
// user; when the user agrees it copies the bundle next to the destination
// under a temporary name, checks that the copy is signed as the running
// program, drops the copy's quarantine mark, moves an older copy of the
// same program to the Trash, renames the copy into place, and starts the
// relaunch script, which waits for this process to end, detaches the disk
// image and opens the new copy; then this process ends.
//
// Declining, or any failure, leaves the program running where it is, after
// the start-up checks that start-up held back. A failure is logged
// ("could not move to Applications: …") and shown in the failure alert; a
// temporary copy left by a failed copy, check or rename is removed, and an
// older copy already moved to the Trash is put back when the rename fails,
// so a failed move never leaves the Applications folder without the
// program.
//
// Thread safety: main thread only (its alerts are modal).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/platform/platform.h"
#include "desktop/state/app_state_records.h"

namespace tavo {

// The bundle identifier of the local development edition, which is not
// signed: its copies are not checked.
inline constexpr std::string_view kLocalEditionIdentifier = "ch.delmora.tavolocal";

// The relaunch script: "$1" the old process's id, "$2" the disk image's
// mount point (empty when there is none), "$3" the new copy.
inline constexpr std::string_view kRelaunchScript =
    "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done\n"
    "if [ -n \"$2\" ]; then /usr/bin/hdiutil detach -quiet \"$2\"; fi\n"
    "exec /usr/bin/open \"$3\"";
static_assert(kRelaunchScript.size() == 135);

// The dialogs' texts, translated by the panel page.
struct MoveTexts {
  std::string title;
  std::string disk_image;   // the offer's text when running from a disk image
  std::string elsewhere;    // the offer's text when running from the download
  std::string move_button;
  std::string keep_button;
  std::string failed_title;
  std::string failed;
  std::string ok_button;
};

// What the worker works with. `platform` needs alerts, tools, code_signing
// and trash.
struct MoveApp {
  Platform platform;
  std::string product_name;  // "Tavo": the destination is "<name>.app"
  std::string identifier;    // the running program's bundle identifier
  // Chosen as the destination folder when the program may write into it;
  // otherwise "Applications" in the home folder.
  std::filesystem::path system_applications = "/Applications";
  std::int64_t pid = 0;      // this process, named in the relaunch
  // The start-up checks held back while the offer was pending.
  std::function<void()> startup_checks;
  // Ends the program with status 0 through the event loop (at once when
  // the loop cannot take the request).
  std::function<void()> exit_program;
  // Takes a line to log; unset, the program's log.
  std::function<void(std::string_view line)> log;
};

void move_to_applications(const MoveApp& app, const MoveTexts& texts, const MoveOffer& offer);

// The string under "CFBundleIdentifier" of the bundle's "Contents/Info.plist"
// (XML or binary); none when the file is missing, unreadable, too large, not
// a dictionary, or the value is not a string.
std::optional<std::string> bundle_identifier_of(const std::filesystem::path& bundle);

}  // namespace tavo
