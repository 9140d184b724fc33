#pragma once
// Putting a downloaded update in place: the package (a gzip-compressed tar
// of the application bundle, "Tavo.app/…") is unpacked into a staging
// folder beside the installed bundle, and the new bundle is renamed over the
// old one, which goes back in place when that fails.
//
// Unpacking refuses entries with an absolute path or a ".." component and
// never writes through a link it unpacked, although the package's signature
// has been checked by then.
//
// Any thread; the caller keeps other installations away (installing).

#include <expected>
#include <filesystem>
#include <string>

namespace tavo {

// Unpacks `package` into the folder `into` (which exists and is empty).
std::expected<void, std::string> unpack_package(const std::filesystem::path& package, const std::filesystem::path& into);

// The one application bundle ("<name>.app", a folder) at the top of
// `unpacked`, or an error when there is none or more than one.
std::expected<std::filesystem::path, std::string> unpacked_bundle(const std::filesystem::path& unpacked);

// Renames `fresh` to `installed`, moving an existing `installed` to
// `set_aside` first (and back again when the second rename fails).
std::expected<void, std::string> replace_bundle(const std::filesystem::path& fresh, const std::filesystem::path& installed,
                                                const std::filesystem::path& set_aside);

}  // namespace tavo
