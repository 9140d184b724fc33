#pragma once
// Putting a downloaded update in place: the package (a gzip-compressed tar
// of the application bundle, "Tavo.app/…") is unpacked into a staging
// folder beside the installed bundle, and the new bundle is renamed over the
// old one, which goes back in place when that fails.
//
// Unpacking refuses entries with an absolute path or a ".." component,
// paths and link targets longer than macOS's 1,024 bytes, anything but
// files, folders and links, an entry that replaces what an earlier one made
// (names compared as a case- and normalisation-insensitive volume does),
// symbolic links that are absolute, loop, pass through more than 32 links
// or lead out of the package's folder (judged once all are unpacked,
// through the links on disk, as the file system resolves them), and hard
// links to anything but a file the package unpacked itself (a mode set on a
// hard link to a link would reach the link's target). It never writes
// through a link it unpacked. Names are taken as UTF-8 whatever the
// program's locale. All this holds whoever signed the package, in time
// that grows about as the package does.
//
// Any thread; the caller keeps other installations away (installing).

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/platform/app_bundle.h"

namespace tavo {

// What an unpacked package holds at its top, as judged while unpacking.
struct UnpackedPackage {
  struct TopFolder {
    std::string name;
    bool left_by_a_link = false;  // a symbolic link in it leads out of it
  };
  std::filesystem::path folder;  // where it was unpacked
  std::vector<TopFolder> top_folders;
};

// Unpacks `package` into the folder `into`, which exists and is empty and
// may lie behind a link.
std::expected<UnpackedPackage, std::string> unpack_package(const std::filesystem::path& package,
                                                           const std::filesystem::path& into);

// The one application bundle ("<name>.app", a folder) at the top of
// `unpacked`, or an error when there is none or more than one, or when a
// symbolic link in it leads out of it.
std::expected<std::filesystem::path, std::string> unpacked_bundle(const UnpackedPackage& unpacked);

struct SwapFailure {
  std::string message;
  // The previous bundle could not go back and still lies at `set_aside`.
  bool previous_aside = false;
};

// Renames `fresh` to `installed` through `app`, moving an existing
// `installed` to `set_aside` first (and back again when the second rename
// fails).
std::expected<void, SwapFailure> replace_bundle(AppBundle& app, const std::filesystem::path& fresh,
                                                const std::filesystem::path& installed,
                                                const std::filesystem::path& set_aside);

}  // namespace tavo
